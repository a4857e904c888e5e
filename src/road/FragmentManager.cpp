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

void FragmentManager::set_selection_mode(unsigned long mode, unsigned long proportion_mode) {
  cluster_selection_mode = mode;
  proportion = proportion_mode;
}

void FragmentManager::set_selection_number(unsigned long number, unsigned long per_cluster, unsigned long centers) {
  number_of_fragment = number;
  fragment_per_cluster = per_cluster;
  number_of_cluster_centers = centers;
}

void FragmentManager::do_clustering(std::vector<ResidueProfile>& residue_profiles, float radius, const PoseMap& models,
                                    std::ostream& out) {
  std::cout << "perform clustering..." << std::endl;
  const unsigned long n = residue_profiles.size();
  const unsigned long w = window_size;
  // A window of no residues fits nowhere.
  if (w == 0 || n < w) return;
  for (unsigned long index = 0; index <= n - w; ++index) {
    ResidueProfile& profile = residue_profiles[index];
    try {
      profile.set_selection_mode(cluster_selection_mode, proportion);
      profile.set_selection_number(number_of_fragment, fragment_per_cluster, number_of_cluster_centers);
      if (profile.get_rsd_pos() + w > total_residue + 1) break;
      PoseMap fragments;
      profile.get_standard_fragment_poses(w, models, fragments);
      if (fragments.empty()) throw std::runtime_error(" empty fragment poses.");
      profile.set_total_residue(n);
      profile.do_clustering(radius, std::move(fragments), out);
    } catch (const std::exception& e) {
      fatal_exit(unit + " 360 " + e.what());
    } catch (...) {
      fatal_exit(unit + " 364 unknown error.");
    }
  }
  releaser().wait();
}
