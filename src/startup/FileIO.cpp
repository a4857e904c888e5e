#include "startup/FileIO.hh"

#include <iostream>
#include <utility>

#include "common/fatal.hh"
#include "startup/Kelvora.hh"
#include "startup/ModelList.hh"
#include "startup/ModelSet.hh"

void FileIO::read_poses_no_stout(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const {
  ModelSet set;
  try {
    QuietSection quiet;
    set = read_model_set(path);
  } catch (const ListFileError& e) {
    exit_unreadable_list(e);
  } catch (const ModelReadError& e) {
    fatal_exit(e.what());
  }
  write_count_lines(set, std::cout);
  poses = std::move(set.models);
  profiles = std::move(set.profiles);
}

void FileIO::read_poses(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const {
  read_poses(path, model_paths(path), poses, profiles);
}

void FileIO::read_poses(const std::string& path, const std::vector<std::string>& paths, PoseMap& poses,
                        std::vector<ResidueProfile>& profiles) const {
  ModelSet set = read_model_set(path, paths);
  poses = std::move(set.models);
  profiles = std::move(set.profiles);
}

void FileIO::read_model_path(const std::string& path, std::vector<std::string>& paths) const {
  for (std::string& line : read_list_file(path)) paths.push_back(std::move(line));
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

void FileIO::exit_unreadable_list(const ListFileError& error) {
  std::cout << "Fatal: unable to open file." << std::endl;
  fatal_exit(error.what());
}
