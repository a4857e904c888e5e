#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A folder that a run must not write into; the text names the folder and why.
class OutputRefusal : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The folder a run writes its templates into (--output_dir), checked before
// the run starts so that the files of two runs never mix.
//
// A folder holds another run when the summary folder (the report's folder)
// holds a summary, a picture, an index or an assessment of a run, or the folder holds a file
// named like a template (NAME_NNN_NNN.pdb, three or more digits each). Such a
// folder is refused, unless overwrite is set and the other run's index lists
// every template-named file of the folder: then that run's files (the listed
// templates, its report, summary, picture and index) are removed before the
// run writes. Files of other names are never touched.
class OutputFolder {
public:
  // Creates the folder when it is missing. Raises OutputRefusal.
  static OutputFolder prepare(const std::filesystem::path& folder, const std::filesystem::path& summary_folder,
                              bool overwrite);

  // The other run's files, removed by remove_other_run.
  const std::vector<std::filesystem::path>& other_run_files() const { return other_run_files_; }
  // Raises OutputRefusal naming a file that cannot be removed.
  void remove_other_run() const;

  // NAME_NNN_NNN.pdb with three or more digits in each number.
  static bool template_named(const std::string& file_name);

private:
  std::vector<std::filesystem::path> other_run_files_;
};
