#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assessment/Assessment.hh"
#include "output/ProgressLine.hh"
#include "output/SummaryTable.hh"
#include "output/TemplateIndex.hh"
#include "road/PositionRecord.hh"

// Where a run writes: the report, the template files and, beside the report,
// the summary (summary.tsv, summary.svg) and the index (templates.tsv).
struct RunPaths {
  // Empty for the working folder.
  std::string output_dir;
  // Empty for a run without a report.
  std::string output_filename;

  std::string report() const;
  // The report's folder; "." for the working folder.
  std::string summary_folder() const;
  // Empty for the working folder.
  std::string template_folder() const { return output_dir; }
  // A file of the given name in the output folder.
  std::string in_output_folder(const std::string& name) const;
  // The summary, the index and the picture.
  std::vector<std::string> tables() const;
};

// The assessment of a run's templates against a native structure.
struct NativeAssessment {
  Assessor assessor;
  std::vector<double> thresholds;
  // The models whose windows every position clusters.
  std::vector<std::string> windows;
};

// What a run writes beside its report and templates, and its progress line:
// the tables opened before the first position and filled as the positions
// are written, the picture drawn at the end.
class RunOutput {
public:
  explicit RunOutput(RunPaths paths) : paths_(std::move(paths)) {}

  const RunPaths& paths() const { return paths_; }
  // Before begin: every position is assessed against the native structure as
  // its templates are chosen (rmsd_to_native in the index), and finish writes
  // assessment.tsv, adds the overall figures to the summary's header and the
  // precision to the picture.
  void assess(NativeAssessment assessment) { assessment_.emplace(std::move(assessment)); }
  bool assessed() const { return assessment_.has_value(); }
  // Opens the summary and the index and, on a terminal, shows the progress
  // line over the given number of positions (none for an unknown number).
  // source_files: model name to path in the model list. Raises
  // std::runtime_error naming a file that cannot be written.
  void begin(const RunFacts& facts, std::map<std::string, std::string> source_files,
             std::optional<unsigned long> positions);
  // The template folder and the listeners that fill the tables and advance
  // the progress line; a table that cannot be written ends the process.
  PositionOutput position_output();
  // Takes the progress line away, closes the tables and draws the picture.
  // Raises std::runtime_error naming a file that cannot be written.
  void finish(const std::string& caption);
  // The rows of the summary so far.
  const std::vector<PositionSummary>& rows() const;

private:
  // The position's assessment, kept for finish.
  const PositionAssessment& assess_position(const PositionRecord& record);

  RunPaths paths_;
  std::optional<SummaryTable> summary_;
  std::optional<TemplateIndex> index_;
  std::optional<ProgressLine> progress_;
  std::optional<NativeAssessment> assessment_;
  std::vector<PositionAssessment> assessed_;
};
