#pragma once

#include <map>
#include <string>
#include <vector>

#include "road/PositionRecord.hh"
#include "utility/io/output_file.hh"

// templates.tsv: a header row and one row per template file, the rows of a
// position written (and flushed) before its files are, so that every template
// file a run leaves behind is listed, even when the run fails:
//
//   file  model  source_file  position  first_residue  last_residue  cluster  cluster_size  rmsd_to_centre
//
// file is the path of the template file from the index's folder (its bare
// name when they share a folder); source_file the model's path as the model
// list gives it; rmsd_to_centre has three decimals, as in the report.
// The file is made anew (a link at its name is replaced, not followed).
// Raises std::runtime_error naming the file when it cannot be written.
class TemplateIndex {
public:
  // folder_from_index: the template folder seen from the index's folder
  // ("" or "." for the same folder). source_files: model name to path.
  // with_native_rmsd: the rows end in a column rmsd_to_native (three
  // decimals), the CA-RMSD of the template to the native structure's window.
  TemplateIndex(const std::string& path, const std::string& folder_from_index,
                std::map<std::string, std::string> source_files, bool with_native_rmsd = false);
  // native_rmsds: the values of rmsd_to_native, one per template of record.
  void add(const PositionRecord& record, const std::vector<double>& native_rmsds = {});
  void close();

  static constexpr const char* file_name = "templates.tsv";
  static const char* header();
  static constexpr const char* native_rmsd_column = "rmsd_to_native";
  // The file column of an index, in row order. Raises std::runtime_error
  // when the file cannot be read or does not start with the header row
  // (with or without rmsd_to_native).
  static std::vector<std::string> listed_files(const std::string& path);

private:
  void check() const;

  std::string path_;
  std::string prefix_;
  std::map<std::string, std::string> source_files_;
  bool with_native_rmsd_ = false;
  utility::io::OutputFile out_;
};
