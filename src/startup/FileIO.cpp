#include "startup/FileIO.hh"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "common/Workers.hh"
#include "common/fatal.hh"
#include "core/io/pdb/pose_io.hh"
#include "startup/Kelvora.hh"

void FileIO::read_poses_no_stout(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const {
  try {
    QuietSection quiet;
    read_poses(path, poses, profiles);
  } catch (const ListFileError&) {
    exit_unreadable_list();
  } catch (const ModelReadError& e) {
    fatal_exit(e.what());
  }
  std::cout << "# of residues:      " << profiles.size() << std::endl;
  std::cout << "# of denovo models: " << poses.size() << std::endl;
}

void FileIO::read_poses(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const {
  std::vector<std::string> paths;
  read_model_path(path, paths);
  poses.clear();
  profiles.clear();

  // The models are parsed on the worker threads; the failure reported is
  // that of the first failing line, as when they are read one after another.
  std::vector<core::pose::Pose> read(paths.size());
  for_each_item(paths.size(), [&](std::size_t k) {
    const std::string& model_path = paths[k];
    const auto failure = [&](const std::string& reason) {
      return ModelReadError("cannot read model " + model_path + " (line " + std::to_string(k + 1) + " of " + path +
                            "): " + reason);
    };
    if (model_path.empty()) throw failure("blank line");
    try {
      core::io::pdb::pose_from_pdb(read[k], model_path, false);
    } catch (const std::exception& e) {
      throw failure(e.what());
    }
  });

  for (std::size_t k = 0; k < paths.size(); ++k) {
    std::string name;
    parse_file_path(paths[k], name);
    const auto residues = static_cast<unsigned>(read[k].total_residue());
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
  // A folder opens as a stream that reads nothing: a run on it would do no
  // work and still report success.
  if (!list || std::filesystem::is_directory(path)) throw ListFileError("unable to open file " + path);
  for (std::string line; std::getline(list, line);) paths.push_back(line);
}

void FileIO::parse_file_path(const std::string& path, std::string& name) const {
  if (path.empty()) return;
  name.clear();
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return;
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos) {
    name = path.substr(separator + 1);
  } else if (dot > separator) {
    name = path.substr(separator + 1, dot - separator - 1);
  }
}

void FileIO::exit_unreadable_list() {
  std::cout << "Fatal: unable to open file." << std::endl;
  std::exit(1);
}
