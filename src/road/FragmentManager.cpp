#include "road/FragmentManager.hh"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/Lookahead.hh"
#include "common/Releaser.hh"
#include "common/Timings.hh"
#include "common/Workers.hh"
#include "common/fatal.hh"
#include "road/CaTable.hh"

namespace {

const std::string unit = "src/FragmentManager";

// How the loop holds positions of n windows: with every worker measuring a
// position of its own, up to four positions per worker clustered ahead of
// their turn (so that a position whose thread is held up does not hold up
// the others), where at least one per worker fits in 256 MiB with its
// neighbour relation (n^2 / 8 bytes at most) and windows, a few percent of
// what the models of such a run hold; elsewhere one position at a time, on
// all workers.
struct Holding {
  unsigned workers = 1;
  // Positions held at once, the one whose turn it is included; 1: one at a time.
  std::size_t positions = 1;
};

Holding holding_for(std::size_t n) {
  const unsigned workers = worker_count();
  constexpr double budget = 256.0 * 1024 * 1024;
  const double per_position = static_cast<double>(n) * static_cast<double>(n) / 8.0 + 1024.0 * static_cast<double>(n);
  // Positions without windows hold nothing: any number of them fits.
  const double fitting_positions = n == 0 ? budget : budget / per_position;
  const auto fitting = static_cast<std::size_t>(std::min(fitting_positions, budget));
  if (workers < 2 || fitting < workers) return {};
  return {workers, std::min<std::size_t>(fitting, 4 * std::size_t{workers})};
}

}  // namespace

// The size is read from the member, which is declared first and so already filled, not from the
// moved-from parameter.
FragmentManager::FragmentManager(unsigned long window, std::vector<ResidueProfile> residue_profiles)
    : profiles(std::move(residue_profiles)), window_size(window), total_residue(profiles.size()) {}

// With window 0, visited_positions returns no index, so the position loop does nothing.
FragmentManager::FragmentManager(std::vector<ResidueProfile> residue_profiles)
    : FragmentManager(0, std::move(residue_profiles)) {}

FragmentManager::FragmentManager(unsigned long window, unsigned long residues, const ClusteringSettings& clustering)
    : window_size(window), total_residue(residues), settings(clustering) {}

void FragmentManager::do_clustering(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                    std::ostream& out) {
  do_clustering(residue_profiles, settings.cluster_radius, models, out);
}

void FragmentManager::do_clustering(std::vector<ResidueProfile>& residue_profiles, float radius, const PoseMap& models,
                                    std::ostream& out) {
  cluster_positions(residue_profiles, models, settings.with_radius(radius), PositionRange{}, out);
}

void FragmentManager::do_clustering(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                    std::ostream& out, const PositionRange& range) {
  cluster_positions(residue_profiles, models, settings, range, out);
}

std::vector<unsigned long> FragmentManager::visited_positions(const std::vector<ResidueProfile>& residue_profiles,
                                                              const PositionRange& range) const {
  std::vector<unsigned long> indices;
  const unsigned long n = residue_profiles.size();
  const unsigned long w = window_size;
  // A window of no residues fits nowhere.
  if (w == 0 || n < w) return indices;
  for (unsigned long index = 0; index <= n - w; ++index) {
    const unsigned long position = residue_profiles[index].get_rsd_pos();
    // Stopping instead of skipping relies on positions rising with the index. With a last position
    // of 50 and a window of 9, position 42 is kept (51 is not above 51) and 43 ends the loop.
    if (position + w > last_position() + 1) break;
    if (range.contains(position)) indices.push_back(index);
  }
  return indices;
}

void FragmentManager::announce_loop() const { std::cout << "perform clustering..." << std::endl; }

// For a position whose windows are not cut here; cut_windows hands over settings and residue count
// itself.
void FragmentManager::prepare_position(std::vector<ResidueProfile>& residue_profiles, unsigned long index) const {
  residue_profiles[index].set_clustering_settings(settings);
  residue_profiles[index].set_total_residue(residue_profiles.size());
}

PoseMap FragmentManager::cut_windows(std::vector<ResidueProfile>& residue_profiles, unsigned long index,
                                     const PoseMap& models) const {
  return cut_windows(residue_profiles, index, models, settings);
}

PoseMap FragmentManager::cut_windows(std::vector<ResidueProfile>& residue_profiles, unsigned long index,
                                     const PoseMap& models, const ClusteringSettings& clustering) const {
  ResidueProfile& profile = residue_profiles[index];
  try {
    profile.set_clustering_settings(clustering);
    PoseMap fragments;
    profile.get_standard_fragment_poses(window_size, models, fragments);
    // A position without windows counts as a failure and goes through the handler below.
    if (fragments.empty()) throw std::runtime_error(" empty fragment poses.");
    profile.set_total_residue(residue_profiles.size());
    return fragments;
  } catch (const std::exception& e) {
    // No return follows the handlers, so fatal_exit must not come back.
    fatal_exit(unit + " 360 " + e.what());
  } catch (...) {
    fatal_exit(unit + " 364 unknown error.");
  }
}

void FragmentManager::finish_loop() const { releaser().wait(); }

void FragmentManager::cluster_positions(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                        const ClusteringSettings& clustering, const PositionRange& range,
                                        std::ostream& out) const {
  announce_loop();
  const std::vector<unsigned long> indices = visited_positions(residue_profiles, range);
  const CaTable atoms(models);
  const char fill = out.fill();
  std::vector<std::optional<ClusteredPosition>> clustered(indices.size());
  const auto cluster_ahead = [&](std::size_t k) {
    // A failure is met again, and reported, on the road with the windows cut.
    try {
      clustered[k] = residue_profiles[indices[k]].cluster_ahead(atoms, window_size, clustering, fill);
    } catch (...) {
      clustered[k].reset();
    }
  };
  const auto write_position = [&](std::size_t k, const ResidueProfile::Loop& files) {
    const unsigned long index = indices[k];
    if (!clustered[k]) {
      // The road with the windows cut, which reports why the table could not give them.
      PoseMap fragments = cut_windows(residue_profiles, index, models, clustering);
      residue_profiles[index].do_clustering(std::move(fragments), out, position_output);
      return;
    }
    ResidueProfile& profile = residue_profiles[index];
    profile.set_clustering_settings(clustering);
    profile.set_total_residue(residue_profiles.size());
    profile.write_clustered(std::move(*std::exchange(clustered[k], std::nullopt)), window_size, models, out,
                            position_output, files);
  };

  std::size_t windows = 0;
  for (const unsigned long index : indices) windows = std::max(windows, residue_profiles[index].get_size());
  const Holding holding = holding_for(windows);
  if (holding.positions == 1) {
    const ResidueProfile::Loop on_all_threads = [](std::size_t count, const std::function<void(std::size_t)>& body) {
      for_each_item(count, body);
    };
    for (std::size_t k = 0; k < indices.size(); ++k) {
      if (position_check) position_check();
      cluster_ahead(k);
      write_position(k, on_all_threads);
    }
  } else {
    // The helpers cluster the positions ahead, a thread each, and write the
    // files of the position whose turn it is as soon as they are free.
    Lookahead lookahead(indices.size(), holding.positions - 1, holding.workers - 1, [&](std::size_t k) {
      const UntimedSection ahead_of_its_turn;
      cluster_ahead(k);
    });
    const ResidueProfile::Loop with_the_helpers = [&](std::size_t count, const std::function<void(std::size_t)>& body) {
      lookahead.run_now(count, body);
    };
    for (std::size_t k = 0; k < indices.size(); ++k) {
      if (position_check) position_check();
      {
        const PhaseTimer waiting(Phase::rmsds);
        lookahead.wait_for(k);
      }
      write_position(k, with_the_helpers);
    }
  }
  finish_loop();
}

void FragmentManager::cut_and_cluster_positions(
    std::vector<ResidueProfile>& residue_profiles, const PoseMap& models, const ClusteringSettings& clustering,
    const std::function<void(ResidueProfile&, PoseMap)>& cluster_position) const {
  announce_loop();
  for (const unsigned long index : visited_positions(residue_profiles, PositionRange{})) {
    PoseMap fragments = cut_windows(residue_profiles, index, models, clustering);
    cluster_position(residue_profiles[index], std::move(fragments));
  }
  finish_loop();
}
