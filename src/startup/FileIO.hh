#pragma once

#include <map>
#include <string>
#include <vector>

#include "road/Residue.hh"
#include "startup/ModelErrors.hh"

// Reading of model lists and models into poses and residue profiles.
class FileIO {
public:
  FileIO() = default;

  // read_poses with the platform's output discarded, then the residue and
  // model count lines and the loading's warnings (write_count_lines). A list
  // that cannot be opened ends the process with "Fatal: unable to open
  // file." on standard output and a line naming the list and the reason on
  // standard error, a model that cannot be read or used with "fatal: cannot
  // read model ..." on standard error; both exit 1.
  void read_poses_no_stout(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const;
  // Reads every model of the list, or of the model files of a folder, into
  // poses under its model name, every model of a file of several a model of
  // its own (read_model_set in ModelSet.hh, which also tells what was left
  // out), and registers every model of the first model's length in one
  // profile per residue position. Raises ListFileError and ModelReadError.
  void read_poses(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const;
  // The same for the paths of the list at path, read before (once, so that a
  // list that can be read only once, a pipe, serves). An empty path stands
  // for model files given without a list: the messages name the files alone.
  void read_poses(const std::string& path, const std::vector<std::string>& paths, PoseMap& poses,
                  std::vector<ResidueProfile>& profiles) const;
  // Appends every line of the list file to paths, as written but for a
  // carriage return that ends it (lists written with CRLF line ends).
  // Raises ListFileError, and ModelReadError for a line no path can be
  // (read_list_file in ModelList.hh).
  void read_model_path(const std::string& path, std::vector<std::string>& paths) const;
  // The base name of the path without its extension; empty when the path has
  // no directory part or its only dot is in a directory name. An empty path
  // leaves name unchanged.
  void parse_file_path(const std::string& path, std::string& name) const;

  // Ends the process for a list file that cannot be opened.
  [[noreturn]] static void exit_unreadable_list(const ListFileError& error);

  // Score profile files, k-means output and further model readers.
  //
  // A score file holds one model's scores, named after the file (model name
  // rule above), one residue position per line: position, "AP_RDS",
  // "AP_STD" and, in the four-column form, "CA_RMSD". A field that is missing
  // or not a number takes its default (0, 0.0, 0.0, -1.0) and so do the
  // fields after it; the line is still used. A score file that cannot be
  // opened, or whose path gives an empty model name, is skipped. A list of
  // score files that cannot be opened ends the process as the model loading
  // does.

  // Cluster numbers, and values, of a one-dimensional k-means run by residue position.
  using KmeansClusters = std::map<unsigned long, std::vector<unsigned long>>;
  using KmeansValues = std::map<unsigned long, std::vector<float>>;

  // Appends one profile per line of a three-column (four-column) score file.
  void read_aprds(const std::string& path, std::vector<ResidueProfile>& profiles) const;
  void read_aprds_n_carmsd(const std::string& path, std::vector<ResidueProfile>& profiles) const;
  // Adds the model of a score file to the profiles, line k to the k-th
  // profile where their positions agree.
  void append_aprds(const std::string& path, std::vector<ResidueProfile>& profiles) const;
  void append_aprds_n_carmsd(const std::string& path, std::vector<ResidueProfile>& profiles) const;
  // Builds the profiles from a list of score files, the first readable file
  // giving the positions, and prints a summary on standard output. An empty
  // list leaves profiles as they were.
  void read_aprdss(const std::string& list_path, std::vector<ResidueProfile>& profiles, bool three_columns) const;
  // Adds a model's sliding means of "AP_RDS" over window positions: one
  // profile per window start is appended while profiles holds fewer than the
  // windows, otherwise the profiles are updated in order. Windows of 0 or 1
  // do nothing.
  void get_sliding_aprds(const std::string& path, unsigned long window, std::vector<ResidueProfile>& profiles) const;
  void read_sliding_aprdss(const std::string& list_path, std::vector<ResidueProfile>& profiles,
                           unsigned long window) const;
  // The number of white-space separated fields on the first line; 0 when the
  // file cannot be opened or has no line.
  unsigned get_vector_size(const std::string& path) const;
  // Reads the "[1]" lines of k-means output, alternately cluster numbers and
  // values of residue positions 1, 2, ..., and prints each line's position.
  void parse_r_ckmean_output(const std::string& path, KmeansClusters& clusters, KmeansValues& values) const;

  // Reads one full-atom model with the platform's output discarded.
  void read_standard_pose(core::pose::Pose& pose, const std::string& path) const;
  // Reads a centroid model; name is its model name in upper case. False,
  // reading nothing, for an empty path or an empty model name.
  bool read_pose_no_stout(const std::string& path, std::string& name, core::pose::Pose& pose) const;
  // Reads a centroid model into poses under its model name.
  void read_pose_no_stout(const std::string& path, PoseMap& poses) const;
  // Replace poses with the full-atom models of the paths (none given: poses
  // stay), a later model of the same name replacing the earlier one; the
  // quiet form then prints the model count.
  void read_poses(const std::vector<std::string>& paths, PoseMap& poses) const;
  void read_poses_no_stout(const std::vector<std::string>& paths, PoseMap& poses) const;
  // The same with centroid models, the paths read from a list file. Raises
  // ListFileError; the quiet form ends the process for it instead.
  void read_poses(const std::string& list_path, PoseMap& poses) const;
  void read_poses_no_stout(const std::string& list_path, PoseMap& poses) const;
};
