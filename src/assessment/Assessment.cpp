/*
 * Measures how close the windows and selected templates of each residue position lie to a native
 * structure, and turns those distances into text figures. Assessor::assess produces the RMSD lists
 * of one position; overall_figures then groups the finished positions by secondary structure and
 * pools their counts through ThresholdFigures, so assess has to run first for every position to be
 * reported. Thresholds play no part in the measuring, so the same assessed positions can be
 * summarised for different threshold lists. The results are ordered key and value pairs, with the
 * threshold and the group as parts of the key.
 */
#include "assessment/Assessment.hh"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/Workers.hh"
#include "kernels/Superposition.hh"

namespace {

// An empty whole gives 0.0 instead of a division by zero, so callers that must tell "nothing
// counted" from a true zero check for that themselves.
double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The comparison is strict: an RMSD equal to the threshold does not count.
std::size_t count_within(const std::vector<double>& rmsds, double threshold) {
  return static_cast<std::size_t>(
      std::count_if(rmsds.begin(), rmsds.end(), [threshold](double r) { return r < threshold; }));
}

// min_element returns the end iterator for an empty list, which must not be dereferenced; such a
// list yields 0.0.
double smallest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

// Adds counts, not ratios, so calling it for several positions weights each by its number of
// windows and templates.
void ThresholdFigures::add(const PositionAssessment& position, double threshold) {
  const std::size_t within = count_within(position.window_rmsds, threshold);
  windows += position.window_rmsds.size();
  windows_within += within;
  templates += position.template_rmsds.size();
  templates_within += count_within(position.template_rmsds, threshold);
  // Even a perfect choice is capped by the number of templates and by the close windows on offer:
  // with 5 templates, 3 close windows allow 3 hits and 8 allow 5.
  best_possible_within += std::min(within, position.template_rmsds.size());
}

double ThresholdFigures::base_rate() const { return share(windows_within, windows); }
double ThresholdFigures::precision() const { return share(templates_within, templates); }
// How many times more often templates fall within the threshold than windows do: 4 of 10 templates
// against 10 of 100 windows gives 0.4 / 0.1 = 4. Without a close window the base rate is 0 and
// there is no value; this also covers the case of no windows.
std::optional<double> ThresholdFigures::enrichment() const {
  if (windows_within == 0) return std::nullopt;
  return precision() / base_rate();
}
double ThresholdFigures::best_possible() const { return share(best_possible_within, templates); }

Assessor::Assessor(NativeStructure native, std::map<std::string, CaTrace> models, unsigned long window)
    : native_(std::move(native)), models_(std::move(models)), window_(window) {}

PositionAssessment Assessor::assess(const PositionInput& input) const {
  if (!native_.trace().complete(input.position, window_)) {
    throw std::invalid_argument("the window at position " + std::to_string(input.position) +
                                " does not fit into the native structure " + native_.path());
  }
  const std::vector<float> native_window = native_.trace().window(input.position, window_);
  const auto trace_of = [&](const std::string& model) -> const CaTrace& {
    const auto found = models_.find(model);
    if (found == models_.end())
      throw std::invalid_argument("model " + model + " of position " + std::to_string(input.position) +
                                  " is not among the models read");
    if (!found->second.complete(input.position, window_))
      throw std::invalid_argument("the window at position " + std::to_string(input.position) +
                                  " does not fit into model " + model);
    return found->second;
  };
  const auto rmsds_of = [&](const std::vector<std::string>& models) {
    std::vector<const CaTrace*> traces;
    traces.reserve(models.size());
    // Every model is looked up and checked here, before the loop over work items, so an unknown or
    // too short model throws on the calling thread. The pointers refer to entries of models_,
    // which this const method leaves unchanged.
    for (const std::string& model : models) traces.push_back(&trace_of(model));
    std::vector<double> rmsds(models.size());
    for_each_item(models.size(), [&](std::size_t k) {
      const std::vector<float> window = traces[k]->window(input.position, window_);
      // Each item writes only its own slot k, so the results keep the order of the model names
      // whatever order the items run in.
      rmsds[k] = pair_rmsd(native_window.data(), window.data(), static_cast<int>(window_));
    });
    return rmsds;
  };

  PositionAssessment result;
  result.position = input.position;
  result.first_residue = input.first_residue;
  result.last_residue = input.last_residue;
  result.native_letters = native_.letters(input.position, window_);
  result.clusters = input.clusters;
  if (input.clusters && !input.largest_centre.empty()) result.centre_rmsd = rmsds_of({input.largest_centre}).front();
  result.window_rmsds = rmsds_of(input.windows);
  result.template_rmsds = rmsds_of(input.templates);
  return result;
}

// Only the presence of H and E matters, not their number: "HHCEE" is mixed, and letters with
// neither, or none at all, are loop. The returned words must match the kinds listed in
// overall_figures, or positions drop out of the groups.
std::string secondary_class(const std::string& letters) {
  const bool helix = letters.find('H') != std::string::npos;
  const bool strand = letters.find('E') != std::string::npos;
  if (helix && strand) return "mixed";
  if (helix) return "helix";
  if (strand) return "strand";
  return "loop";
}

// Takes the fewest decimals, from one to five, that read back as the same double, else six: 2
// becomes "2.0", and 1.25 fails with one decimal and becomes "1.25".
std::string threshold_text(double threshold) {
  for (int decimals = 1; decimals < 6; ++decimals) {
    const std::string text = fixed(threshold, decimals);
    if (std::stod(text) == threshold) return text;
  }
  return fixed(threshold, 6);
}

std::optional<std::vector<double>> parse_thresholds(const std::string& text) {
  std::vector<double> thresholds;
  std::size_t start = 0;
  // The bound includes text.size() so that an empty text or a trailing comma still yields an empty
  // item, which is refused. For "2,2.5" start runs 0, 2, 6 and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    char* stop = nullptr;
    const double value = std::strtod(item.c_str(), &stop);
    // One bad item refuses the whole list. The stop check catches trailing characters as in
    // "2.5A", and duplicates are compared as numbers, so "2,2.0" is refused too; repeated values
    // would produce repeated keys.
    if (item.empty() || stop != item.c_str() + item.size() || !std::isfinite(value) || value <= 0 ||
        std::find(thresholds.begin(), thresholds.end(), value) != thresholds.end())
      return std::nullopt;
    thresholds.push_back(value);
    start = end + 1;
  }
  return thresholds;
}

std::string thresholds_text(const std::vector<double>& thresholds) {
  std::string text;
  for (const double threshold : thresholds) text += (text.empty() ? "" : ",") + threshold_text(threshold);
  return text;
}

namespace {

// The pooled figures of positions, each key followed by suffix; "NA" for the
// shares of no position.
void add_pooled_figures(std::vector<std::pair<std::string, std::string>>& figures,
                        const std::vector<const PositionAssessment*>& positions, const std::vector<double>& thresholds,
                        const std::string& suffix) {
  const bool any = !positions.empty();
  // Shares of an empty group come out as 0.0, so "NA" is needed to set them apart from a measured
  // zero.
  const auto share_text = [any](double value) { return any ? fixed(value, 4) : std::string("NA"); };
  figures.emplace_back("positions" + suffix, std::to_string(positions.size()));
  for (const double threshold : thresholds) {
    const std::string t = threshold_text(threshold) + suffix;
    ThresholdFigures pooled;
    std::size_t covered = 0;
    std::string lost;
    for (const PositionAssessment* position : positions) {
      pooled.add(*position, threshold);
      const bool any_template = count_within(position->template_rmsds, threshold) > 0;
      covered += any_template ? 1 : 0;
      // A position is lost only if a close window existed and no template was close. One without
      // any close window is neither covered nor lost, yet still counts in the coverage
      // denominator.
      if (!any_template && count_within(position->window_rmsds, threshold) > 0)
        lost += (lost.empty() ? "" : ",") + std::to_string(position->position);
    }
    figures.emplace_back("precision_" + t, share_text(pooled.precision()));
    figures.emplace_back("base_rate_" + t, share_text(pooled.base_rate()));
    const auto enrichment = pooled.enrichment();
    figures.emplace_back("enrichment_" + t, enrichment ? fixed(*enrichment, 4) : "NA");
    figures.emplace_back("best_possible_" + t, share_text(pooled.best_possible()));
    figures.emplace_back("coverage_" + t, share_text(share(covered, positions.size())));
    figures.emplace_back("lost_positions_" + t, lost.empty() ? "none" : lost);
  }
  double best_template = 0.0, best_available = 0.0;
  for (const PositionAssessment* position : positions) {
    best_template += smallest(position->template_rmsds);
    best_available += smallest(position->window_rmsds);
  }
  const double count = static_cast<double>(positions.size());
  // The division is evaluated only when there are positions, since count is 0 otherwise.
  figures.emplace_back("mean_best_template_rmsd" + suffix, any ? fixed(best_template / count, 3) : "NA");
  figures.emplace_back("mean_best_available_rmsd" + suffix, any ? fixed(best_available / count, 3) : "NA");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> overall_figures(const std::vector<PositionAssessment>& positions,
                                                                 const std::vector<double>& thresholds) {
  std::vector<std::pair<std::string, std::string>> figures;
  std::vector<const PositionAssessment*> all;
  for (const PositionAssessment& position : positions) all.push_back(&position);
  add_pooled_figures(figures, all, thresholds, "");
  // Each position falls into exactly one kind, so the four group sizes add up to the overall
  // "positions" figure. Group keys end in the kind, as in "precision_2.5_helix".
  for (const char* kind : {"helix", "strand", "mixed", "loop"}) {
    std::vector<const PositionAssessment*> of_kind;
    for (const PositionAssessment& position : positions)
      if (secondary_class(position.native_letters) == kind) of_kind.push_back(&position);
    add_pooled_figures(figures, of_kind, thresholds, std::string("_") + kind);
  }
  return figures;
}
