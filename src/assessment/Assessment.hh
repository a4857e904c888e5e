#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assessment/CaTrace.hh"
#include "assessment/NativeStructure.hh"

// How native-like a run's templates are: every window of a position and
// every template compared with the native structure's window by CA-RMSD
// after optimal superposition (the clustering's closed form), and the shares
// of them within each threshold.

// What a position clustered and picked, by model name.
struct PositionInput {
  unsigned long position = 0;
  std::string first_residue;
  std::string last_residue;
  // The models whose windows were clustered.
  std::vector<std::string> windows;
  // Known when the position's clusters are: their number and the centre of
  // the largest (the first) one.
  std::optional<std::size_t> clusters;
  std::string largest_centre;
  // The templates, one per template file.
  std::vector<std::string> templates;
};

struct PositionAssessment {
  unsigned long position = 0;
  std::string first_residue;
  std::string last_residue;
  // The native window's three-state letters.
  std::string native_letters;
  std::optional<std::size_t> clusters;
  std::optional<double> centre_rmsd;
  // CA-RMSD to the native window of every window and of every template, in
  // the order of the input.
  std::vector<double> window_rmsds;
  std::vector<double> template_rmsds;
};

// The figures of one threshold over one position or several pooled.
struct ThresholdFigures {
  std::size_t windows = 0;
  std::size_t windows_within = 0;
  std::size_t templates = 0;
  std::size_t templates_within = 0;
  // Templates the best possible selection would have within: per position
  // min(templates, windows within).
  std::size_t best_possible_within = 0;

  void add(const PositionAssessment& position, double threshold);
  double base_rate() const;
  double precision() const;
  // Precision over base rate; none when no window is within.
  std::optional<double> enrichment() const;
  double best_possible() const;
};

// The model windows of a run against the native structure.
class Assessor {
public:
  // models: the CA traces of the run's models by name.
  Assessor(NativeStructure native, std::map<std::string, CaTrace> models, unsigned long window);

  const NativeStructure& native() const { return native_; }
  // Raises std::invalid_argument naming a model of input that is unknown or
  // a window that does not fit.
  PositionAssessment assess(const PositionInput& input) const;

private:
  NativeStructure native_;
  std::map<std::string, CaTrace> models_;
  unsigned long window_;
};

// The class of a native window by its letters: "helix" (H, no E), "strand"
// (E, no H), "mixed" (both) or "loop" (neither).
std::string secondary_class(const std::string& letters);

// The thresholds as the column names give them: one decimal at least
// (1 -> "1.0", 1.25 -> "1.25").
std::string threshold_text(double threshold);

// "1,1.5,2": distinct finite numbers above 0 separated by commas; none for
// any other text.
std::optional<std::vector<double>> parse_thresholds(const std::string& text);
// The thresholds as parse_thresholds reads them, each as threshold_text gives it.
std::string thresholds_text(const std::vector<double>& thresholds);

// The figures of a whole assessment as (key, value) texts, in the order the
// heads of assessment.tsv and summary.tsv list them: the positions, per
// threshold the pooled precision, base rate, enrichment, best possible,
// coverage (positions with a template within) and lost positions (a window
// within but no template: "none" or their numbers), the mean best template
// against the mean best window; then the same for the positions of each
// secondary class of the native window, each key ending in "_" and the class
// ("precision_1.0_helix"), "NA" for a class without positions.
std::vector<std::pair<std::string, std::string>> overall_figures(const std::vector<PositionAssessment>& positions,
                                                                 const std::vector<double>& thresholds);
