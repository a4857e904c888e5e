#pragma once

#include <string>
#include <utility>
#include <vector>

#include "assessment/Assessment.hh"

// assessment.tsv: a head of "# key<TAB>value" lines (the native structure and
// the overall figures), then a header row and one row per position:
//
//   position  first_residue  last_residue  native_ss  windows  clusters  largest_centre_rmsd
//   then per threshold T: base_rate_T  precision_T  enrichment_T  best_possible_T  covered_T  lost_T
//   best_available_rmsd  best_template_rmsd  median_template_rmsd
//
// Shares have four decimals, RMSDs three, covered and lost are 0 or 1; a
// value that does not exist (no clusters known, no window within for the
// enrichment, no template) is empty.
namespace assessment_table {

constexpr const char* file_name = "assessment.tsv";

// The header row.
std::string header(const std::vector<double>& thresholds);
// One position's row, without its line end.
std::string row(const PositionAssessment& position, const std::vector<double>& thresholds);
// The whole table as text.
std::string text(const std::string& native_path, const std::vector<PositionAssessment>& positions,
                 const std::vector<double>& thresholds);
// Writes it under a temporary name, then renames it. Raises
// std::runtime_error naming the file when it cannot be written.
void write(const std::string& path, const std::string& native_path, const std::vector<PositionAssessment>& positions,
           const std::vector<double>& thresholds);

}  // namespace assessment_table
