#include "startup/FileIO.hh"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>

#include "common/Workers.hh"
#include "common/fatal.hh"
#include "core/io/pdb/pdb_writer.hh"
#include "core/io/pdb/pose_io.hh"
#include "startup/Kelvora.hh"

namespace {

// A model whose windows can be clustered and written back as templates:
// every residue has its CA atom, every value fits the PDB columns.
void check_usable(const core::pose::Pose& pose) {
  // Residues count from 1. The first one without a CA atom ends the check.
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    if (!residue.has("CA")) {
      const auto& label = residue.pdb_label();
      // The insertion code follows the number directly and a blank one is left out, as is an empty
      // chain: number 27 with code A in chain B reads "27A chain B".
      throw std::runtime_error("residue " + residue.name3() + " " + std::to_string(label.number) +
                               (label.insertion_code != ' ' ? std::string(1, label.insertion_code) : "") +
                               (label.chain_id.empty() ? "" : " chain " + label.chain_id) + " has no CA atom");
    }
  }
  core::io::pdb::check_writable(pose);
}

}  // namespace

void FileIO::read_poses_no_stout(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const {
  try {
    // Lives only inside the try block, so it is already destroyed when a handler or the count
    // lines below print.
    QuietSection quiet;
    read_poses(path, poses, profiles);
  } catch (const ListFileError& e) {
    exit_unreadable_list(e);
  } catch (const ModelReadError& e) {
    fatal_exit(e.what());
  }
  std::cout << "# of residues:      " << profiles.size() << std::endl;
  // Can be less than the number of list lines, since models of one name share an entry.
  std::cout << "# of denovo models: " << poses.size() << std::endl;
}

void FileIO::read_poses(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const {
  std::vector<std::string> paths;
  read_model_path(path, paths);
  read_poses(path, paths, poses, profiles);
}

void FileIO::read_poses(const std::string& path, const std::vector<std::string>& paths, PoseMap& poses,
                        std::vector<ResidueProfile>& profiles) const {
  poses.clear();
  profiles.clear();

  // Where the list names model k, for messages; nothing for models given
  // without a list.
  const auto listed = [&path](std::size_t k, bool with_list) {
    if (path.empty()) return std::string();
    return " (line " + std::to_string(k + 1) + (with_list ? " of " + path : "") + ")";
  };
  // The models are parsed on the worker threads; the failure reported is
  // that of the first failing line, as when they are read one after another.
  std::vector<core::pose::Pose> read(paths.size());
  for_each_item(paths.size(), [&](std::size_t k) {
    const std::string& model_path = paths[k];
    const auto failure = [&](const std::string& reason) {
      return ModelReadError("cannot read model " + model_path + listed(k, true) + ": " + reason);
    };
    if (model_path.empty()) throw failure("blank line");
    try {
      core::io::pdb::pose_from_pdb(read[k], model_path, false);
      check_usable(read[k]);
    } catch (const std::exception& e) {
      throw failure(e.what());
    }
  });

  // The list line of each model name kept so far.
  std::map<std::string, std::size_t> kept;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    std::string name;
    parse_file_path(paths[k], name);
    const auto residues = static_cast<unsigned>(read[k].total_residue());
    // The profiles register a replaced model's name at its residue count.
    if (const auto earlier = kept.find(name); earlier != kept.end()) {
      const std::size_t other = poses.at(name).total_residue();
      if (other != residues) {
        throw ModelReadError("models " + paths[earlier->second] + listed(earlier->second, false) + " and " + paths[k] +
                             listed(k, false) + (path.empty() ? "" : " of " + path) + " share the model name \"" +
                             name + "\" but have " + std::to_string(other) + " and " + std::to_string(residues) +
                             " residues");
      }
    }
    kept[name] = k;
    poses[name] = std::move(read[k]);

    if (profiles.empty()) {
      for (unsigned i = 1; i <= residues; ++i) {
        ResidueProfile profile(i, name, "AP_RDS", -1.0f);
        profile.append_score(name, "AP_STD", -1.0f);
        profiles.push_back(std::move(profile));
      }
    } else if (profiles.size() == residues) {
      unsigned long position = 1;
      for (ResidueProfile& profile : profiles) {
        profile.update(position, name, "AP_RDS", -1.0f);
        profile.update(position, name, "AP_STD", -1.0f);
        ++position;
      }
    }
  }
}

void FileIO::read_model_path(const std::string& path, std::vector<std::string>& paths) const {
  std::ifstream list(path);
  // Saved directly after the open, before another call can change errno.
  const int reason = errno;
  const auto unreadable = [&path](const std::string& why) {
    return ListFileError("cannot open list file \"" + path + "\": " + why);
  };
  if (!list) throw unreadable(std::strerror(reason));
  // A folder opens as a stream that reads nothing: a run on it would do no
  // work and still report success.
  if (std::filesystem::is_directory(path)) throw unreadable("is a directory");
  for (std::string line; std::getline(list, line);) {
    // Only one carriage return is dropped. A line left empty is still appended, which keeps
    // entries and line numbers in step.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    paths.push_back(std::move(line));
  }
}

void FileIO::parse_file_path(const std::string& path, std::string& name) const {
  if (path.empty()) return;
  name.clear();
  // Both kinds of slash separate directories, whatever the platform.
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return;
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos) {
    name = path.substr(separator + 1);
  } else if (dot > separator) {
    // For "set/m1.pdb" the separator is at 3 and the dot at 6, giving the two characters "m1".
    // Only the last extension goes: "set/m.v2.pdb" gives "m.v2".
    name = path.substr(separator + 1, dot - separator - 1);
  }
}

void FileIO::exit_unreadable_list(const ListFileError& error) {
  // Ends with a flush, so the line is out before the process ends.
  std::cout << "Fatal: unable to open file." << std::endl;
  fatal_exit(error.what());
}
