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
  cluster_positions(residue_profiles, models, settings.with_radius(radius),
                    [this, &out](ResidueProfile& profile, PoseMap fragments) {
                      profile.do_clustering(std::move(fragments), out, position_output);
                    });
}

void FragmentManager::cluster_positions(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models,
                                        const ClusteringSettings& clustering,
                                        const std::function<void(ResidueProfile&, PoseMap)>& cluster_position) const {
  std::cout << "perform clustering..." << std::endl;
  const unsigned long n = residue_profiles.size();
  const unsigned long w = window_size;
  // A window of no residues fits nowhere.
  if (w == 0 || n < w) return;
  for (unsigned long index = 0; index <= n - w; ++index) {
    ResidueProfile& profile = residue_profiles[index];
    try {
      profile.set_clustering_settings(clustering);
      if (profile.get_rsd_pos() + w > last_position() + 1) break;
      PoseMap fragments;
      profile.get_standard_fragment_poses(w, models, fragments);
      if (fragments.empty()) throw std::runtime_error(" empty fragment poses.");
      profile.set_total_residue(n);
      cluster_position(profile, std::move(fragments));
    } catch (const std::exception& e) {
      fatal_exit(unit + " 360 " + e.what());
    } catch (...) {
      fatal_exit(unit + " 364 unknown error.");
    }
  }
  releaser().wait();
}
