#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "src/Residue.hh"

// A model list file that cannot be opened.
class ListFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A model file of the list that cannot be read; the text names the file and the reason.
class ModelReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Reading of model lists and models into poses and residue profiles.
class FileIO {
public:
  FileIO() = default;

  // read_poses with the platform's output discarded, then the residue and
  // model count lines. A list that cannot be opened ends the process with
  // "Fatal: unable to open file." on standard output, a model that cannot be
  // read with "fatal: cannot read model ..." on standard error; both exit 1.
  void read_poses_no_stout(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const;
  // Reads every model of the list into poses under its model name (a later
  // model of the same name replaces the earlier one) and registers every model
  // of the first model's length in one profile per residue position. Raises
  // ListFileError, and ModelReadError for a blank line or a model the
  // platform cannot read.
  void read_poses(const std::string& path, PoseMap& poses, std::vector<ResidueProfile>& profiles) const;
  // Appends every line of the list file to paths, exactly as written.
  // Raises ListFileError.
  void read_model_path(const std::string& path, std::vector<std::string>& paths) const;
  // The base name of the path without its extension; empty when the path has
  // no directory part or its only dot is in a directory name. An empty path
  // leaves name unchanged.
  void parse_file_path(const std::string& path, std::string& name) const;

  // Ends the process for a list file that cannot be opened.
  [[noreturn]] static void exit_unreadable_list();
};
