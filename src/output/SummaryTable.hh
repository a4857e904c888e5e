#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "road/PositionRecord.hh"
#include "utility/io/output_file.hh"

// What the header block of a run's summary says.
struct RunFacts {
  std::string version;
  // The seed of the random picks, or "clock".
  std::string seed;
  // Lines of the model list; models in the model map (a later model of a
  // name replaces an earlier one); models of the map that take part in no
  // position (another residue count than the first model's).
  std::size_t models_listed = 0;
  std::size_t models_read = 0;
  std::size_t models_dropped = 0;
  // Every option of the run after defaulting, key with its dashes.
  std::vector<std::pair<std::string, std::string>> options;
};

// One clustered position, as the summary table and picture show it.
struct PositionSummary {
  unsigned long position = 0;
  std::string first_residue;
  std::string last_residue;
  std::size_t windows = 0;
  std::size_t clusters = 0;
  std::size_t largest_cluster = 0;
  std::size_t templates = 0;

  explicit PositionSummary(const PositionRecord& record);
  // The largest cluster's members over the windows; 0 without windows.
  double largest_share() const;
};

// summary.tsv: a header block of "#" lines (RunFacts), then a header row and
// one row per clustered position, each written as its position is:
//
//   position  first_residue  last_residue  windows  clusters  largest_cluster_share  templates
//
// The share has four decimals. The file is made anew (a link at its name is
// replaced, not followed). Raises std::runtime_error naming the file when it
// cannot be written.
class SummaryTable {
public:
  SummaryTable(const std::string& path, const RunFacts& facts);
  void add(const PositionRecord& record);
  // Closes the file; raises when anything was lost.
  void close();
  // After close: "# key<TAB>value" lines appended to the header block, the
  // file rewritten under a temporary name and renamed. Raises
  // std::runtime_error naming the file.
  void add_to_header(const std::vector<std::pair<std::string, std::string>>& lines) const;
  const std::vector<PositionSummary>& rows() const { return rows_; }

  static constexpr const char* file_name = "summary.tsv";
  // The line every summary of this program begins with.
  static const char* first_line();
  // The value of a "# key<TAB>value" line of a summary's header block; empty
  // when the file or the line is missing.
  static std::string header_value(const std::string& path, const std::string& key);

private:
  void check() const;

  std::string path_;
  utility::io::OutputFile out_;
  std::vector<PositionSummary> rows_;
};
