/*
 * Turns assessed positions into one tab-separated table and puts it on disk. write gets the whole
 * table from text, which sets the pooled figures as comment lines above the header and then adds a
 * row per position. header and row walk the thresholds in the same nested order, so a column added
 * to one has to be added to the other at the same place.
 */
#include "assessment/AssessmentTable.hh"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "output/Tsv.hh"

namespace assessment_table {

namespace {

std::string fixed(double value, int decimals) { return fixed_text(value, decimals); }

// Takes a copy because it sorts it. An even count averages the two middle values: 1, 2, 4 and 7
// give (2 + 4) / 2, printed as 3.000.
std::string median(std::vector<double> values) {
  if (values.empty()) return "";
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  const double value = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
  return fixed(value, 3);
}

std::string smallest(const std::vector<double>& values) {
  // min_element of an empty range gives its end, which must not be dereferenced, so the empty case
  // is split off first.
  return values.empty() ? "" : fixed(*std::min_element(values.begin(), values.end()), 3);
}

}  // namespace

std::string header(const std::vector<double>& thresholds) {
  std::string text = "position\tfirst_residue\tlast_residue\tnative_ss\twindows\tclusters\tlargest_centre_rmsd";
  for (const double threshold : thresholds) {
    const std::string t = threshold_text(threshold);
    for (const char* column : {"base_rate_", "precision_", "enrichment_", "best_possible_", "covered_", "lost_"})
      text += std::string("\t") + column + t;
  }
  return text + "\tbest_available_rmsd\tbest_template_rmsd\tmedian_template_rmsd";
}

std::string row(const PositionAssessment& position, const std::vector<double>& thresholds) {
  std::string text = std::to_string(position.position) + '\t' + tsv_field(position.first_residue) + '\t' +
                     tsv_field(position.last_residue) + '\t' + position.native_letters + '\t' +
                     std::to_string(position.window_rmsds.size()) + '\t' +
                     (position.clusters ? std::to_string(*position.clusters) : "") + '\t' +
                     (position.centre_rmsd ? fixed(*position.centre_rmsd, 3) : "");
  for (const double threshold : thresholds) {
    // Fresh for each threshold, as add is made to pool what it is given.
    ThresholdFigures figures;
    figures.add(position, threshold);
    const auto enrichment = figures.enrichment();
    const bool any_template = figures.templates_within > 0;
    const bool has_templates = figures.templates > 0;
    text += '\t' + fixed(figures.base_rate(), 4);
    text += '\t' + (has_templates ? fixed(figures.precision(), 4) : "");
    text += '\t' + (enrichment && has_templates ? fixed(*enrichment, 4) : "");
    text += '\t' + (has_templates ? fixed(figures.best_possible(), 4) : "");
    // The string in front is needed: a tab character plus a const char* would be pointer
    // arithmetic. With 4 windows within and 3 templates, none within, covered is 0 and lost is 1;
    // with no window within either, both are 0.
    text += std::string("\t") + (any_template ? "1" : "0");
    text += std::string("\t") + (!any_template && figures.windows_within > 0 ? "1" : "0");
  }
  text += '\t' + smallest(position.window_rmsds) + '\t' + smallest(position.template_rmsds) + '\t' +
          median(position.template_rmsds);
  return text;
}

std::string text(const std::string& native_path, const std::vector<PositionAssessment>& positions,
                 const std::vector<double>& thresholds) {
  std::string out = "# Vardelin assessment: the templates against the native structure, one row per position\n";
  out += "# native\t" + tsv_field(native_path) + '\n';
  for (const auto& [key, value] : overall_figures(positions, thresholds)) out += "# " + key + '\t' + value + '\n';
  out += header(thresholds) + '\n';
  for (const PositionAssessment& position : positions) out += row(position, thresholds) + '\n';
  return out;
}

void write(const std::string& path, const std::string& native_path, const std::vector<PositionAssessment>& positions,
           const std::vector<double>& thresholds) {
  const std::string partial = path + ".part";
  {
    std::ofstream out(partial, std::ios::out | std::ios::trunc);
    const std::string table = text(native_path, positions, thresholds);
    out.write(table.data(), static_cast<std::streamsize>(table.size()));
    // Closing flushes the buffer, and a full disk may show in the stream state only then, so the
    // check has to follow it.
    out.close();
    if (!out) throw std::runtime_error("cannot write assessment file " + partial);
  }
  std::error_code error;
  // Reached only after a complete write, so a failed one leaves what stood at path as it was.
  std::filesystem::rename(partial, path, error);
  if (error) throw std::runtime_error("cannot rename " + partial + " to " + path + ": " + error.message());
}

}  // namespace assessment_table
