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

// The folder a run writes into (--output_dir), looked at before the run
// starts so that the files of two runs never mix.
//
// A folder holds another run when the summary folder (the report's folder)
// holds a summary, a picture, an index or an assessment of a run, when the
// folder holds a file named like a template (NAME_NNN_NNN.pdb, three or more
// digits each), or when one of the files this run writes is there already
// (its report, a fragment file). Such a folder is refused, unless overwrite
// is set and the other run's index lists every template-named file of the
// folder: then that run's files are the ones remove_other_run removes. Those
// are only files named like this program's outputs, never a folder: the
// templates the index lists in the folder, the summary, picture, index and
// assessment, and the report the summary names when it reads like one of
// this program's reports (and its slice record). Files of other names are
// never touched.
class OutputFolder {
public:
  // own_files: paths of the files this run writes besides its templates and
  // tables. Raises OutputRefusal.
  static OutputFolder prepare(const std::filesystem::path& folder, const std::filesystem::path& summary_folder,
                              const std::vector<std::filesystem::path>& own_files, bool overwrite);

  // Whether the folder holds another run.
  bool holds_other_run() const { return holds_other_run_; }
  // The other run's files, removed by remove_other_run.
  const std::vector<std::filesystem::path>& other_run_files() const { return other_run_files_; }
  // Raises OutputRefusal naming a file that cannot be removed, or the other
  // run's index when it cannot be read as one.
  void remove_other_run() const;

  // NAME_NNN_NNN.pdb with three or more digits in each number.
  static bool template_named(const std::string& file_name);

  // In the working folder a run writes its tables without an output folder:
  // a summary, index or picture there that this program did not write (its
  // first line is not this program's) is refused by name. Raises
  // OutputRefusal.
  static void check_foreign_tables(const std::filesystem::path& summary_folder);

private:
  bool holds_other_run_ = false;
  std::vector<std::filesystem::path> other_run_files_;
  // Why the other run's index cannot be used; empty when it can.
  std::string unusable_index_;
};
