/*
 * Turns a position's clusters into an ordered list of window indices without random draws. Up to
 * three passes feed one Picks list: sizeable later clusters first, then the next clusters if the
 * first is small, then all windows by distance to the consensus, which fills what is left. A full
 * list ignores further picks, so the order of the passes decides who gets a place. The member
 * function at the end translates cluster names to indices and the picked indices back to names.
 */
#include "road/ConsensusSelection.hh"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/Workers.hh"
#include "kernels/Superposition.hh"
#include "road/FragmentCluster.hh"

namespace {

// A mode holds at least a third of the first cluster's members and a tenth of
// the windows; the consensus is weak below a quarter of the templates.
constexpr std::size_t mode_share_of_first = 3;
// Shares are compared by multiplication, so nothing is rounded down: beside a first cluster of 31
// a mode needs 11 members (33 >= 31), and among 120 windows it needs 12.
constexpr std::size_t mode_share_of_windows = 10;
constexpr std::size_t weak_share_of_templates = 4;

// Window indices in the order they were taken, each at most once and never more than templates of
// them. Repeats and surplus picks are dropped silently, which lets the passes overlap without
// checks of their own.
class Picks {
public:
  Picks(std::size_t windows, std::size_t templates) : taken_(windows, false), templates_(templates) {}

  void take(std::size_t window) {
    if (full() || taken_[window]) return;
    taken_[window] = true;
    order_.push_back(window);
  }
  bool full() const { return order_.size() >= templates_; }
  std::vector<std::size_t> order() && { return std::move(order_); }

private:
  std::vector<bool> taken_;
  std::vector<std::size_t> order_;
  std::size_t templates_;
};

// body(k) for k from 0 to count - 1, in blocks of 256 items on the worker
// threads: one superposition is too little work to hand out alone, and a
// small cluster's few are done at once in the calling thread.
void in_blocks(std::size_t count, const std::function<void(std::size_t)>& body) {
  constexpr std::size_t block = 256;
  if (count <= block) {
    for (std::size_t k = 0; k < count; ++k) body(k);
    return;
  }
  // The block count is rounded up: 600 items make 3 blocks, the last covering 512 to 599. Blocks
  // may run at the same time, so body(k) must write only to places belonging to k.
  for_each_item((count + block - 1) / block, [&](std::size_t b) {
    for (std::size_t k = b * block; k < std::min(count, (b + 1) * block); ++k) body(k);
  });
}

std::vector<double> widened(const float* xyz, int nb_atoms) {
  return {xyz, xyz + 3 * static_cast<std::size_t>(nb_atoms)};
}

// The mean of the windows, each superimposed on reference (on the worker
// threads), summed in the order of members.
std::vector<double> mean_of(const ConsensusRequest& request, const std::vector<double>& reference,
                            const std::vector<std::size_t>& members) {
  const std::size_t coordinates = 3 * static_cast<std::size_t>(request.nb_atoms);
  // Each rotated copy is kept until all are done, so the sum below adds them in one fixed order
  // and its rounding does not depend on the threads.
  std::vector<double> rotated(members.size() * coordinates);
  in_blocks(members.size(), [&](std::size_t k) {
    superpose_onto(reference.data(), request.windows[members[k]], request.nb_atoms, rotated.data() + k * coordinates);
  });
  std::vector<double> mean(coordinates, 0.0);
  for (std::size_t k = 0; k < members.size(); ++k)
    for (std::size_t c = 0; c < coordinates; ++c) mean[c] += rotated[k * coordinates + c];
  for (double& value : mean) value /= static_cast<double>(std::max<std::size_t>(members.size(), 1));
  return mean;
}

// The mean conformation of a cluster: its members superimposed on its centre.
std::vector<double> cluster_mean(const ConsensusRequest& request, const std::vector<std::size_t>& cluster) {
  return mean_of(request, widened(request.windows[cluster.front()], request.nb_atoms), cluster);
}

// The windows in ascending RMSD to mean, equal distances in the given order.
std::vector<std::size_t> nearest_first(const ConsensusRequest& request, const std::vector<double>& mean,
                                       std::vector<std::size_t> windows, std::vector<double>* distances = nullptr) {
  // Indexed by window number, not by place in windows, so the sort and the caller can look a
  // window up directly; windows not asked for stay at 0.
  std::vector<double> distance(request.windows.size());
  in_blocks(windows.size(), [&](std::size_t k) {
    distance[windows[k]] = pair_rmsd(mean.data(), request.windows[windows[k]], request.nb_atoms);
  });
  std::stable_sort(windows.begin(), windows.end(),
                   [&distance](std::size_t a, std::size_t b) { return distance[a] < distance[b]; });
  if (distances) *distances = std::move(distance);
  return windows;
}

// The consensus of the first cluster, refined once by the windows within the
// radius of its mean.
std::vector<double> consensus_of(const ConsensusRequest& request, const std::vector<std::size_t>& first,
                                 const std::vector<std::size_t>& all) {
  const std::vector<double> mean = cluster_mean(request, first);
  std::vector<double> distance;
  const std::vector<std::size_t> ordered = nearest_first(request, mean, all, &distance);
  std::vector<std::size_t> near;
  for (const std::size_t w : ordered) {
    // Ascending order lets the first window at or beyond the radius end the search; one exactly at
    // the radius is left out.
    if (distance[w] >= request.radius) break;
    near.push_back(w);
  }
  // A single near window is no average, so the mean before refinement stands.
  return near.size() < 2 ? mean : mean_of(request, mean, near);
}

// Takes up to count members of cluster, those nearest its mean first.
void take_nearest(Picks& picks, const ConsensusRequest& request, const std::vector<std::size_t>& cluster,
                  std::size_t count) {
  // count limits how many members are offered, not how many are added: a cluster visited by two
  // passes offers the same nearest members again and gets at most the larger of its two shares,
  // not their sum.
  const std::vector<std::size_t> ordered = nearest_first(request, cluster_mean(request, cluster), cluster);
  for (std::size_t k = 0; k < std::min(count, ordered.size()); ++k) picks.take(ordered[k]);
}

}  // namespace

std::vector<std::size_t> select_by_consensus(const ConsensusRequest& request) {
  const auto& clusters = *request.clusters;
  const std::size_t n = request.windows.size();
  Picks picks(n, std::min(request.templates, n));
  if (clusters.empty() || request.templates == 0) return std::move(picks).order();
  const std::vector<std::size_t>& first = clusters.front();

  std::vector<const std::vector<std::size_t>*> modes;
  std::size_t mode_members = first.size();
  for (std::size_t c = 1; c < clusters.size(); ++c) {
    const std::size_t size = clusters[c].size();
    // Sizes do not increase, so no cluster after the first unfit one can be a mode.
    if (size < 2 || size * mode_share_of_first < first.size() || size * mode_share_of_windows < n) break;
    modes.push_back(&clusters[c]);
    mode_members += size;
  }
  for (const auto* mode : modes) {
    // With 50 templates, a first cluster of 60 and modes of 30 and 20, the modes are offered
    // round(50 * 30 / 110) = 14 and round(50 * 20 / 110) = 9 places, leaving 27 for the last pass.
    const double share =
        static_cast<double>(request.templates) * static_cast<double>(mode->size()) / static_cast<double>(mode_members);
    take_nearest(picks, request, *mode, static_cast<std::size_t>(std::lround(share)));
  }

  if (first.size() * weak_share_of_templates < request.templates) {
    const std::size_t least = std::min(request.least_clusters, clusters.size());
    std::size_t members = 0;
    for (std::size_t c = 0; c < least; ++c) members += clusters[c].size();
    // Never above 1, as the divisor is at least templates: 200 templates over clusters of 40, 30
    // and 10 give 1, so the second and third offer all their members.
    const double per_member =
        static_cast<double>(request.templates) / static_cast<double>(std::max(members, request.templates));
    for (std::size_t c = 1; c < least; ++c) {
      if (clusters[c].size() < 2) break;
      const auto share = std::lround(per_member * static_cast<double>(clusters[c].size()));
      take_nearest(picks, request, clusters[c], std::max<std::size_t>(1, static_cast<std::size_t>(share)));
    }
  }

  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  for (const std::size_t w : nearest_first(request, consensus_of(request, first, all), all)) {
    if (picks.full()) break;
    picks.take(w);
  }
  return std::move(picks).order();
}

void FragmentCluster::select_by_consensus(const ClusteringSettings& settings) {
  const WindowCoordinates& coordinates = window_coordinates();
  const std::vector<const float*> windows = coordinates.structures();
  std::unordered_map<std::string_view, std::size_t> index_of;
  for (std::size_t k = 0; k < pose_names.size(); ++k) index_of.emplace(pose_names[k], k);
  std::vector<std::vector<std::size_t>> members;
  members.reserve(clusters.size());
  for (const auto& [number, names] : clusters) {
    std::vector<std::size_t>& indices = members.emplace_back();
    for (const std::string& name : names) indices.push_back(index_of.at(name));
  }
  // The request only points at windows and members, so both must outlive the call.
  ConsensusRequest request;
  request.windows = windows;
  request.nb_atoms = coordinates.nb_atoms;
  request.clusters = &members;
  request.templates = settings.number_of_fragment;
  request.radius = settings.cluster_radius;
  request.least_clusters = settings.fragment_per_cluster;
  selected_template_ids.clear();
  // The leading :: calls the free function; without it the name would mean this member.
  for (const std::size_t k : ::select_by_consensus(request)) selected_template_ids.push_back(pose_names[k]);
  if (selected_template_ids.size() < settings.number_of_fragment)
    throw std::runtime_error("the consensus selection found fewer windows than the templates required");
}
