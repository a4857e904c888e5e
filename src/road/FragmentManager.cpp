#include "road/FragmentManager.hh"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "common/Releaser.hh"
#include "common/fatal.hh"

namespace {

const std::string unit = "src/FragmentManager";

}  // namespace

FragmentManager::FragmentManager(unsigned long window, std::vector<ResidueProfile> residue_profiles)
    : profiles(std::move(residue_profiles)), window_size(window), total_residue(profiles.size()) {}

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
  cluster_positions(residue_profiles, models, settings.with_radius(radius), PositionRange{},
                    [this, &out](ResidueProfile& profile, PoseMap fragments) {
                      profile.do_clustering(std::move(fragments), out, position_output);
                    });
}

void FragmentManager::do_clustering(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                    std::ostream& out, const PositionRange& range) {
  cluster_positions(residue_profiles, models, settings, range,
                    [this, &out](ResidueProfile& profile, PoseMap fragments) {
                      profile.do_clustering(std::move(fragments), out, position_output);
                    });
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
    if (position + w > last_position() + 1) break;
    if (range.contains(position)) indices.push_back(index);
  }
  return indices;
}

void FragmentManager::announce_loop() const { std::cout << "perform clustering..." << std::endl; }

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
    if (fragments.empty()) throw std::runtime_error(" empty fragment poses.");
    profile.set_total_residue(residue_profiles.size());
    return fragments;
  } catch (const std::exception& e) {
    fatal_exit(unit + " 360 " + e.what());
  } catch (...) {
    fatal_exit(unit + " 364 unknown error.");
  }
}

void FragmentManager::finish_loop() const { releaser().wait(); }

void FragmentManager::cluster_positions(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                        const ClusteringSettings& clustering, const PositionRange& range,
                                        const std::function<void(ResidueProfile&, PoseMap)>& cluster_position) const {
  announce_loop();
  for (const unsigned long index : visited_positions(residue_profiles, range)) {
    if (position_check) position_check();
    PoseMap fragments = cut_windows(residue_profiles, index, models, clustering);
    cluster_position(residue_profiles[index], std::move(fragments));
  }
  finish_loop();
}
