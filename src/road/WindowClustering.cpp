/*
 * Clusters one position's windows in three stages: a neighbour list is built from the pairs within
 * the radius, clusters are extracted from it, and each member's distance to its centre is then
 * measured. One distance kernel, built from the coordinates, serves the first and last stages, and
 * both are spread over workers. Extraction relies on completed lists, so it runs between them.
 */
#include "road/WindowClustering.hh"

#include <algorithm>
#include <functional>
#include <utility>

#include "common/Timings.hh"
#include "common/Workers.hh"
#include "kernels/NeighbourLists.hh"
#include "kernels/WithinRadius.hh"

namespace {

NeighbourLists neighbours_within(const WithinRadius& within) {
  const std::size_t n = within.size();
  NeighbourLists neighbours(n);
  // Each row's neighbours below it; longest rows first.
  for_each_item(n - 1, [&](std::size_t item) {
    // Counts down from row n - 1 to row 1; row 0 has nothing below it. With n = 0 the count n - 1
    // would wrap, hence the need for at least one window.
    const std::size_t j = n - 1 - item;
    neighbours.set_lower(j, within.row(j));
  });
  neighbours.complete(
      [](std::size_t count, const std::function<void(std::size_t)>& body) { for_each_item(count, body); });
  return neighbours;
}

std::vector<std::vector<float>> distances_to_centres(const WithinRadius& within,
                                                     const std::vector<std::vector<int>>& clusters) {
  std::vector<std::vector<float>> distances(clusters.size());
  std::vector<std::pair<std::size_t, std::size_t>> places;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    // Sized before the parallel loop, so each place writes its own element and nothing is
    // reallocated meanwhile.
    distances[c].resize(clusters[c].size());
    for (std::size_t k = 0; k < clusters[c].size(); ++k) places.emplace_back(c, k);
  }
  constexpr std::size_t places_per_item = 64;
  // Rounds up so a partial last batch is included: 130 places give 3 items, the last covering
  // places 128 and 129.
  for_each_item((places.size() + places_per_item - 1) / places_per_item, [&](std::size_t item) {
    const std::size_t end = std::min(places.size(), (item + 1) * places_per_item);
    for (std::size_t p = item * places_per_item; p < end; ++p) {
      const auto [c, k] = places[p];
      const auto centre = static_cast<std::size_t>(clusters[c].front());
      const auto member = static_cast<std::size_t>(clusters[c][k]);
      distances[c][k] = member == centre ? 0.0f : within.distance(std::min(centre, member), std::max(centre, member));
    }
  });
  return distances;
}

}  // namespace

// The pointers lead into xyz and dangle once it is resized or destroyed. With 9 atoms, window 2
// starts at float 54.
std::vector<const float*> WindowCoordinates::structures() const {
  std::vector<const float*> starts(nb_structures);
  for (std::size_t k = 0; k < nb_structures; ++k) starts[k] = xyz.data() + 3 * static_cast<std::size_t>(nb_atoms) * k;
  return starts;
}

WindowClusters cluster_windows(const WindowCoordinates& coordinates, float radius) {
  PhaseTimer rmsds(Phase::rmsds);
  const WithinRadius within(coordinates.structures(), coordinates.nb_atoms, radius);
  WindowClusters clusters;
  {
    const NeighbourLists neighbours = neighbours_within(within);
    // Stopped here so that extraction time is not also counted as RMSD time.
    rmsds.stop();
    // The extracted clusters partition the windows, so no list of the
    // windows not yet clustered is kept.
    const PhaseTimer extraction(Phase::extraction);  // as repeated get_biggest_cluster calls take them
    clusters.members = extract_clusters(neighbours);
  }
  const PhaseTimer distances(Phase::rmsds);
  clusters.distances = distances_to_centres(within, clusters.members);
  return clusters;
}
