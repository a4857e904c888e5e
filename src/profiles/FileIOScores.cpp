// FileIO's readers and writers of score profile files, score-file lists and
// one-dimensional k-means output.
#include "startup/FileIO.hh"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "core/io/pdb/pose_io.hh"
#include "startup/Kelvora.hh"

namespace {

// One line of a score file, each field at its default until it is read.
struct ScoreLine {
  unsigned long position = 0;
  float ap_rds = 0.0f;
  float ap_std = 0.0f;
  // Minus one cannot be a real RMSD, so it marks a line whose fourth field is absent or
  // unreadable.
  float ca_rmsd = -1.0f;
};

// The next white-space separated field, without a leading '+'; false at the end of the line.
bool next_field(std::istringstream& fields, std::string& token) {
  if (!(fields >> token)) return false;
  // std::from_chars does not accept a leading '+', so it is taken off here. A lone "+" stays as it
  // is and then fails to parse.
  if (token.size() > 1 && token.front() == '+') token.erase(0, 1);
  return true;
}

// Reads the next field into value when the whole field is a number of the
// value's kind (for floats a finite one); otherwise value keeps its default
// and false ends the reading of the line.
bool read_field(std::istringstream& fields, unsigned long& value) {
  std::string token;
  if (!next_field(fields, token)) return false;
  unsigned long parsed = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  // The end test demands that the whole field was used: "12a" parses as 12 but stops before the a,
  // so it counts as unreadable.
  if (error != std::errc() || end != token.data() + token.size()) return false;
  value = parsed;
  return true;
}

bool read_field(std::istringstream& fields, float& value) {
  std::string token;
  if (!next_field(fields, token)) return false;
  float parsed = 0.0f;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  // std::from_chars also reads "inf" and "nan", so the finite test is what keeps them out of the
  // scores.
  if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

// Reading stops at the first unreadable field and everything from there on keeps its default. The
// line "7 0.5 x 1.2" gives position 7, ap_rds 0.5, ap_std 0 and ca_rmsd -1; an empty line gives
// position 0.
ScoreLine parse_score_line(const std::string& line) {
  ScoreLine scores;
  std::istringstream fields(line);
  if (read_field(fields, scores.position) && read_field(fields, scores.ap_rds) && read_field(fields, scores.ap_std)) {
    // The result is ignored because the fourth field is optional.
    read_field(fields, scores.ca_rmsd);
  }
  return scores;
}

// Adds one profile per line, unreadable lines included, so the k-th line stays the k-th new
// profile; append_score_file relies on that pairing. A file that cannot be opened, or a path that
// yields no name, adds nothing.
void read_score_file(const FileIO& io, const std::string& path, bool with_ca_rmsd,
                     std::vector<ResidueProfile>& profiles) {
  std::ifstream file(path);
  if (!file) return;
  std::string name;
  io.parse_file_path(path, name);
  if (name.empty()) return;
  for (std::string line; std::getline(file, line);) {
    const ScoreLine scores = parse_score_line(line);
    ResidueProfile profile(scores.position, name, "AP_RDS", scores.ap_rds);
    profile.append_score(name, "AP_STD", scores.ap_std);
    if (with_ca_rmsd) profile.append_score(name, "CA_RMSD", scores.ca_rmsd);
    profiles.push_back(std::move(profile));
  }
}

// Merges another file into existing profiles by line number: line k updates profile k, whatever
// position the line states. Lines beyond the last profile are not used, and profiles beyond the
// last line stay as they were.
void append_score_file(const FileIO& io, const std::string& path, bool with_ca_rmsd,
                       std::vector<ResidueProfile>& profiles) {
  if (profiles.empty()) return;
  std::ifstream file(path);
  if (!file) return;
  std::string name;
  io.parse_file_path(path, name);
  if (name.empty()) return;
  auto profile = profiles.begin();
  for (std::string line; profile != profiles.end() && std::getline(file, line); ++profile) {
    const ScoreLine scores = parse_score_line(line);
    profile->update(scores.position, name, "AP_RDS", scores.ap_rds);
    profile->update(scores.position, name, "AP_STD", scores.ap_std);
    if (with_ca_rmsd) profile->update(scores.position, name, "CA_RMSD", scores.ca_rmsd);
  }
}

// The paths of a list file; a list that cannot be opened ends the process.
std::vector<std::string> list_or_exit(const FileIO& io, const std::string& list_path) {
  std::vector<std::string> paths;
  try {
    io.read_model_path(list_path, paths);
  } catch (const ListFileError& e) {
    FileIO::exit_unreadable_list(e);
  }
  return paths;
}

}  // namespace

void FileIO::read_aprds(const std::string& path, std::vector<ResidueProfile>& profiles) const {
  read_score_file(*this, path, false, profiles);
}

void FileIO::read_aprds_n_carmsd(const std::string& path, std::vector<ResidueProfile>& profiles) const {
  read_score_file(*this, path, true, profiles);
}

void FileIO::append_aprds(const std::string& path, std::vector<ResidueProfile>& profiles) const {
  append_score_file(*this, path, false, profiles);
}

void FileIO::append_aprds_n_carmsd(const std::string& path, std::vector<ResidueProfile>& profiles) const {
  append_score_file(*this, path, true, profiles);
}

// The first file that yields profiles sets their number and order, and the later files only update
// them. three_columns says that the files carry no CA-RMSD, so no CA_RMSD score is stored.
void FileIO::read_aprdss(const std::string& list_path, std::vector<ResidueProfile>& profiles,
                         bool three_columns) const {
  std::cout << std::endl
            << "Reading scores..." << std::endl
            << "-----------------" << std::endl
            << "reading score file(s) from " << list_path << std::endl;
  const std::vector<std::string> paths = list_or_exit(*this, list_path);
  // With an empty list the caller's profiles are kept; they are cleared only once there is a file
  // to read.
  if (paths.empty()) return;
  profiles.clear();
  for (const std::string& path : paths) {
    // Asking whether profiles is empty, not whether this is the first path, lets the next file
    // take over when the first is missing or has no lines.
    if (profiles.empty()) {
      read_score_file(*this, path, !three_columns, profiles);
    } else {
      append_score_file(*this, path, !three_columns, profiles);
    }
  }
  std::cout << "# of residues:     " << profiles.size() << std::endl;
  std::cout << "# of data file(s): " << paths.size() << std::endl << std::endl;
}

// Averages AP_RDS over each run of window consecutive lines of one file and records the mean,
// again as AP_RDS, at the position of the run's first line. A window of 0 or 1, or one longer than
// the file, leaves profiles unchanged.
void FileIO::get_sliding_aprds(const std::string& path, unsigned long window,
                               std::vector<ResidueProfile>& profiles) const {
  if (window <= 1) return;
  std::string name;
  parse_file_path(path, name);
  std::vector<ResidueProfile> file_profiles;
  read_aprds_n_carmsd(path, file_profiles);
  const std::size_t n = file_profiles.size();
  if (n == 0 || window > n) return;
  // 10 lines and a window of 3 give 8 windows, starting at positions 1 to 8 when the file counts
  // from 1.
  const std::size_t windows = n + 1 - window;
  std::size_t cursor = 0;
  for (std::size_t start = 0; start + window <= n; ++start) {
    const unsigned long pos = file_profiles[start].get_rsd_pos();
    if (pos > windows) break;
    float sum = 0.0f;
    for (std::size_t k = start; k < start + window; ++k) sum += file_profiles[k].get_score("AP_RDS", name);
    const float mean = sum / static_cast<float>(window);
    if (pos == 1) cursor = 0;
    // Starting from empty profiles, the first file adds entries until there is one per window; a
    // later file of the same length then updates them from index 0 on. With 8 windows, the first
    // file creates entries 0 to 7 and the second updates the same eight.
    if (profiles.size() < windows) {
      profiles.emplace_back(pos, name, "AP_RDS", mean);
    } else if (cursor < profiles.size()) {
      profiles[cursor++].update(pos, name, "AP_RDS", mean);
    }
  }
}

void FileIO::read_sliding_aprdss(const std::string& list_path, std::vector<ResidueProfile>& profiles,
                                 unsigned long window) const {
  // Unlike read_aprdss this does not clear profiles, so the means are merged into whatever the
  // caller passes in.
  for (const std::string& path : list_or_exit(*this, list_path)) get_sliding_aprds(path, window, profiles);
}

// Counts the white-space separated fields of the first line only; an unreadable file, an empty one
// or a blank first line gives 0.
unsigned FileIO::get_vector_size(const std::string& path) const {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return 0;
  std::istringstream fields(line);
  unsigned count = 0;
  for (std::string field; fields >> field;) ++count;
  return count;
}

// Lines that start with "[1]" take turns: one holds a position's cluster numbers, the next its
// values. The pair "[1] 1 2 1" and "[1] 0.3 0.8" fills clusters[1] with 1, 2, 1 and values[1] with
// 0.3, 0.8. Other lines are skipped without changing the turn.
void FileIO::parse_r_ckmean_output(const std::string& path, KmeansClusters& clusters, KmeansValues& values) const {
  std::ifstream file(path);
  if (!file) return;
  const std::string marker = "[1]";
  unsigned long position = 0;
  bool cluster_line = true;
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(marker)) continue;
    std::istringstream fields(line);
    if (cluster_line) {
      std::vector<unsigned long> numbers;
      for (std::string field; fields >> field;) {
        // strtol turns text that is no number into 0, so such a field still keeps its place in the
        // vector.
        if (field != marker) numbers.push_back(static_cast<unsigned long>(std::strtol(field.c_str(), nullptr, 10)));
      }
      // Only the cluster line advances the position, so the value line after it is filed under the
      // same key.
      clusters[++position] = std::move(numbers);
    } else {
      std::vector<float> numbers;
      for (std::string field; fields >> field;) {
        if (field != marker) numbers.push_back(static_cast<float>(std::strtod(field.c_str(), nullptr)));
      }
      values[position] = std::move(numbers);
    }
    std::cout << "Residue position: " << position << std::endl;
    cluster_line = !cluster_line;
  }
}

void FileIO::read_standard_pose(core::pose::Pose& pose, const std::string& path) const {
  QuietSection quiet;
  core::io::pdb::pose_from_pdb(pose, path, false);
}

// Returns name in upper case, unlike the PoseMap overload, which keeps the spelling it gets from
// the path. An empty path or name gives false and leaves pose untouched.
bool FileIO::read_pose_no_stout(const std::string& path, std::string& name, core::pose::Pose& pose) const {
  if (path.empty()) return false;
  parse_file_path(path, name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name.empty()) return false;
  core::io::pdb::centroid_pose_from_pdb(pose, path, false);
  return true;
}

void FileIO::read_pose_no_stout(const std::string& path, PoseMap& poses) const {
  std::string name;
  parse_file_path(path, name);
  core::pose::Pose pose;
  core::io::pdb::centroid_pose_from_pdb(pose, path, false);
  // A later file of the same name replaces the earlier pose, so the map can hold fewer poses than
  // files were read.
  poses[name] = std::move(pose);
}

// Reads with pose_from_pdb, whereas the overload taking a list file builds centroid poses through
// read_pose_no_stout. An empty vector keeps the poses already in the map.
void FileIO::read_poses(const std::vector<std::string>& paths, PoseMap& poses) const {
  if (paths.empty()) return;
  poses.clear();
  for (const std::string& path : paths) {
    std::string name;
    parse_file_path(path, name);
    core::pose::Pose pose;
    core::io::pdb::pose_from_pdb(pose, path, false);
    poses[name] = std::move(pose);
  }
}

void FileIO::read_poses_no_stout(const std::vector<std::string>& paths, PoseMap& poses) const {
  {
    // The inner block ends this section before the count below is printed.
    QuietSection quiet;
    read_poses(paths, poses);
  }
  std::cout << "# of denovo models: " << poses.size() << std::endl;
}

void FileIO::read_poses(const std::string& list_path, PoseMap& poses) const {
  std::vector<std::string> paths;
  // A ListFileError passes through to the caller, and poses is still intact then because it is
  // cleared only after the list was read.
  read_model_path(list_path, paths);
  if (paths.empty()) return;
  poses.clear();
  for (const std::string& path : paths) read_pose_no_stout(path, poses);
}

void FileIO::read_poses_no_stout(const std::string& list_path, PoseMap& poses) const {
  try {
    // Declared inside the try block, so it is destroyed before the handler runs and the error is
    // reported outside the section.
    QuietSection quiet;
    read_poses(list_path, poses);
  } catch (const ListFileError& e) {
    exit_unreadable_list(e);
  }
  std::cout << "# of denovo models:               " << poses.size() << std::endl;
}
