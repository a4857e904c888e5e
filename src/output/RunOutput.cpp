/*
 * Works out where a run's files go and writes the tables that accompany its templates: summary,
 * index, picture and, when assessment_ is set, an assessment. begin opens the summary and the
 * index, the callbacks from position_output fill them position by position, and finish closes them
 * and draws the picture from the collected rows. The callbacks use the tables without testing for
 * them, so begin must come before the first position.
 */
#include "output/RunOutput.hh"

#include <exception>
#include <filesystem>
#include <utility>

#include "assessment/AssessmentTable.hh"
#include "common/fatal.hh"
#include "output/SummaryPicture.hh"

namespace fs = std::filesystem;

// Joining paths lets an absolute output_filename replace output_dir altogether.
std::string RunPaths::report() const {
  return output_dir.empty() ? output_filename : (fs::path(output_dir) / output_filename).string();
}

// The tables go beside the report: output_dir out with output_filename sub/run.txt puts them in
// out/sub.
std::string RunPaths::summary_folder() const {
  const fs::path folder = fs::path(report()).parent_path();
  return folder.empty() ? "." : folder.string();
}

std::string RunPaths::in_output_folder(const std::string& name) const {
  return output_dir.empty() ? name : (fs::path(output_dir) / name).string();
}

// Leaves out the assessment, which finish writes only when assessment_ is set.
std::vector<std::string> RunPaths::tables() const {
  std::vector<std::string> files;
  for (const char* name : {SummaryTable::file_name, TemplateIndex::file_name, summary_picture_name})
    files.push_back((fs::path(summary_folder()) / name).string());
  return files;
}

namespace {

std::string summary_file(const RunPaths& paths, const std::string& name) {
  return (fs::path(paths.summary_folder()) / name).string();
}

// The template folder as seen from the index's folder; "." when they are one.
std::string template_folder_from_index(const RunPaths& paths) {
  const fs::path templates = paths.template_folder().empty() ? "." : paths.template_folder();
  std::error_code error;
  // With templates in out and the index in out/sub this gives "..".
  const fs::path relative = fs::relative(templates, paths.summary_folder(), error);
  // Where no relative path can be formed, the absolute one still leads from the index to the
  // templates.
  if (error || relative.empty()) return fs::absolute(templates, error).string();
  return relative.string();
}

}  // namespace

void RunOutput::begin(const RunFacts& facts, std::map<std::string, std::string> source_files,
                      std::optional<unsigned long> positions) {
  // A picture of an earlier run must not stand beside this run's tables
  // should this run fail before drawing its own.
  // Nor an assessment of an earlier run.
  std::error_code ignored;
  fs::remove(summary_file(paths_, summary_picture_name), ignored);
  fs::remove(summary_file(paths_, assessment_table::file_name), ignored);
  summary_.emplace(summary_file(paths_, SummaryTable::file_name), facts);
  // The last argument agrees with position_output, which hands over native distances only when
  // there is an assessment.
  index_.emplace(summary_file(paths_, TemplateIndex::file_name), template_folder_from_index(paths_),
                 std::move(source_files), assessment_.has_value());
  if (positions) progress_.emplace(*positions);
}

// The callbacks hold this, so the object must stay in place and outlive the loop that calls them.
PositionOutput RunOutput::position_output() {
  PositionOutput output;
  output.template_folder = paths_.template_folder();
  output.templates_chosen = [this](const PositionRecord& record) {
    try {
      std::vector<double> native_rmsds;
      // The assessment made here is also kept in assessed_, from which finish writes the table and
      // the overall figures.
      if (assessment_) native_rmsds = assess_position(record).template_rmsds;
      index_->add(record, native_rmsds);
    } catch (const std::exception& e) {
      // A failed table write ends the run here with its own message, so the exception does not
      // pass through the position loop.
      fatal_exit(e.what());
    }
  };
  output.position_written = [this](const PositionRecord& record) {
    try {
      summary_->add(record);
    } catch (const std::exception& e) {
      fatal_exit(e.what());
    }
    if (progress_) progress_->position_done();
  };
  return output;
}

// The reference is to the entry just stored in assessed_; the caller takes what it needs from it
// at once.
const PositionAssessment& RunOutput::assess_position(const PositionRecord& record) {
  PositionInput input;
  input.position = record.position;
  input.first_residue = record.first_residue;
  input.last_residue = record.last_residue;
  input.windows = assessment_->windows;
  input.clusters = record.cluster_sizes.size();
  input.largest_centre = record.largest_cluster_centre;
  for (const TemplateRecord& entry : record.templates) input.templates.push_back(entry.model);
  return assessed_.emplace_back(assessment_->assessor.assess(input));
}

void RunOutput::finish(const std::string& caption) {
  // Gives the standard streams their buffers back before the closing work.
  if (progress_) progress_->finish();
  // Without begin there are no tables to close and nothing to draw.
  if (!summary_) return;
  summary_->close();
  index_->close();
  PicturedPrecision precision;
  if (assessment_) {
    const std::vector<double>& thresholds = assessment_->thresholds;
    const std::string& native = assessment_->assessor.native().path();
    assessment_table::write(summary_file(paths_, assessment_table::file_name), native, assessed_, thresholds);
    std::vector<std::pair<std::string, std::string>> lines = {{"assessment_native", native}};
    for (const auto& [key, value] : overall_figures(assessed_, thresholds))
      lines.emplace_back("assessment_" + key, value);
    // Added after the table is closed, because the overall figures need all positions.
    summary_->add_to_header(lines);
    // The picture shows the first threshold only; without thresholds precision stays as
    // constructed.
    if (!thresholds.empty()) {
      precision.threshold = threshold_text(thresholds.front());
      for (const PositionAssessment& position : assessed_) {
        // Fresh figures for each position, so a point shows that position alone and not a running
        // total.
        ThresholdFigures figures;
        figures.add(position, thresholds.front());
        precision.points.push_back({position.position, figures.precision(), figures.best_possible()});
      }
    }
  }
  write_summary_svg(summary_file(paths_, summary_picture_name), summary_->rows(), caption, precision);
}

const std::vector<PositionSummary>& RunOutput::rows() const {
  // Static, so the returned reference stays valid when there is no summary.
  static const std::vector<PositionSummary> none;
  return summary_ ? summary_->rows() : none;
}
