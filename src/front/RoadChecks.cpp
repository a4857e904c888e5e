/*
 * Checks a run's settings and positions against the loaded models before clustering starts.
 * all_positions finds the range the models give, slice_of cuts the asked range to it, and
 * template_suffixes names the positions in the result. Impossible ranges raise RunRefusal, whereas
 * certain_failure returns its reason as text and leaves the decision to the caller.
 */
#include "front/RoadChecks.hh"

#include <algorithm>

namespace {

std::string range_text(const PositionRange& range) {
  if (range.last < range.first) return "none";
  return std::to_string(range.first) + ".." + std::to_string(range.last);
}

}  // namespace

std::string certain_failure(const ClusteringSettings& settings, std::size_t clustered_models) {
  const auto not_one_or_two = [](unsigned long value) { return value != 1 && value != 2; };
  // Zero needs its own test: no model count is below 0, so the next comparison would let it
  // through.
  if (settings.number_of_fragment == 0) return "--number_of_fragment is 0";
  if (clustered_models < settings.number_of_fragment) {
    return std::to_string(clustered_models) + " models take part in the clustering, fewer than the " +
           std::to_string(settings.number_of_fragment) + " templates per position of --number_of_fragment";
  }
  if (not_one_or_two(settings.cluster_selection_mode)) {
    return "--cluster_selection_mode " + std::to_string(settings.cluster_selection_mode) + " is neither 1 nor 2";
  }
  if (not_one_or_two(settings.proportion)) {
    return "--proportion " + std::to_string(settings.proportion) + " is neither 1 nor 2";
  }
  return "";
}

PositionRange all_positions(const FragmentManager& manager, const std::vector<ResidueProfile>& profiles) {
  const std::vector<unsigned long> visited = manager.visited_positions(profiles, PositionRange{});
  if (visited.empty()) {
    throw RunRefusal("no position to cluster: windows of " + std::to_string(manager.get_window_size()) +
                     " residues are longer than the " + std::to_string(profiles.size()) + " residues of the models");
  }
  // The visited values are indices into profiles, not positions. Taking front and back as the ends
  // relies on their being visited in ascending order.
  return {profiles[visited.front()].get_rsd_pos(), profiles[visited.back()].get_rsd_pos()};
}

PositionRange slice_of(const PositionRange& asked, bool slice, const PositionRange& all) {
  if (!slice) return asked;
  if (asked.first > all.last) {
    throw RunRefusal("no position in the slice " + range_text(asked) + ": the models give positions " +
                     range_text(all));
  }
  // Only the upper end is cut: with models giving 1..69, a slice 60..100 becomes 60..69, and
  // 70..80 is refused above.
  return {asked.first, std::min(asked.last, all.last)};
}

std::set<std::string> template_suffixes(const FragmentManager& manager, const std::vector<ResidueProfile>& profiles,
                                        const PositionRange& slice) {
  std::set<std::string> suffixes;
  for (const unsigned long index : manager.visited_positions(profiles, slice)) {
    const auto position = static_cast<long>(profiles[index].get_rsd_pos());
    // The second number comes from the count of profiles, not the window size: with 69 profiles,
    // position 1 gives 1 and 69, position 5 gives 5 and 73.
    suffixes.insert(pad3(position) + "_" + pad3(position + static_cast<long>(profiles.size()) - 1));
  }
  return suffixes;
}
