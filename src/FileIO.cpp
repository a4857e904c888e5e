/*
 * Loads the models named in a list file and enters them in per-residue profiles. read_poses gets
 * the lines from read_model_path, names each model through parse_file_path and has the platform
 * parse it. The first model with residues sets the number of profiles. read_poses_no_stout wraps
 * this and turns the two exception types into process exits.
 */
#include "src/FileIO.hh"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/io/pdb/pose_io.hh"
#include "src/Kelvora.hh"
#include "src/fatal.hh"

void FileIO::read_poses_no_stout(const std::string& path, PoseMap& poses,
                                 std::vector<ResidueProfile>& profiles) const {
  try {
    // Destroyed when the try block is left, before a handler or the count lines below print.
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
  // Cleared only once the list has been read, so a ListFileError leaves both containers untouched;
  // a ModelReadError leaves them partly filled.
  poses.clear();
  profiles.clear();
  for (std::size_t line = 1; line <= paths.size(); ++line) {
    const std::string& model_path = paths[line - 1];
    const auto failure = [&](const std::string& reason) {
      return ModelReadError("cannot read model " + model_path + " (line " + std::to_string(line) + " of " + path +
                            "): " + reason);
    };
    if (model_path.empty()) throw failure("blank line");
    std::string name;
    parse_file_path(model_path, name);
    core::pose::Pose pose;
    try {
      core::io::pdb::pose_from_pdb(pose, model_path, false);
    } catch (const std::exception& e) {
      throw failure(e.what());
    }
    // Taken before the pose is moved into the map.
    const auto residues = static_cast<unsigned>(pose.total_residue());
    poses[name] = std::move(pose);

    if (profiles.empty()) {
      for (unsigned i = 1; i <= residues; ++i) {
        ResidueProfile profile(i, name, "AP_RDS", -1.0f);
        profile.append_score(name, "AP_STD", -1.0f);
        profiles.push_back(std::move(profile));
      }
    } else if (profiles.size() == residues) {
      unsigned long k = 1;
      for (ResidueProfile& profile : profiles) {
        // update acts only when k equals the profile's own position, so k must advance in step
        // with the profiles, from 1.
        profile.update(k, name, "AP_RDS", -1.0f);
        profile.update(k, name, "AP_STD", -1.0f);
        ++k;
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

// "m/a.b.pdb" has its separator at 1 and last dot at 5, giving the 3 characters "a.b"; "m/a" gives
// "a", and "a.pdb" an empty name.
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
