// The fragment manager's position loop over the windows of a segment.

#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "common/Releaser.hh"
#include "common/fatal.hh"
#include "road/FragmentManager.hh"

namespace {

const std::string unit = "src/FragmentManager";

}  // namespace

// Slides a window of window_size over the profiles and clusters the fragments of each window start
// in turn. Any failure ends in fatal_exit with the text of the exception.
void FragmentManager::do_clustering(std::vector<ResidueProfile>& residue_profiles, float radius, const PoseMap& models,
                                    std::ostream& out, const ResidueRanges& ranges) {
  std::cout << "  clustering segments of " << ranges.size() << " residues." << std::endl;
  const unsigned long n = residue_profiles.size();
  const unsigned long w = window_size;
  // Both numbers are unsigned, so n - w would wrap to a huge bound when n is smaller than w. With
  // n = 20 and w = 9 the loop runs over indexes 0 to 11; with n equal to w it runs once.
  if (w == 0 || n < w) return;
  const ClusteringSettings clustering = settings.with_radius(radius);
  for (unsigned long index = 0; index <= n - w; ++index) {
    ResidueProfile& profile = residue_profiles[index];
    try {
      profile.set_clustering_settings(clustering);
      // Positions count from 1, so 0 marks a profile without a valid position.
      if (profile.get_rsd_pos() == 0) throw std::runtime_error("invalid residue position");
      PoseMap fragments;
      profile.get_standard_fragment_poses(ranges, models, fragments);
      if (fragments.empty()) throw std::runtime_error(" empty fragment poses.");
      profile.set_native_pose(native_pose);
      profile.set_total_residue(n);
      profile.do_clustering(std::move(fragments), out, position_output);
    } catch (const std::exception& e) {
      fatal_exit(unit + " 394 " + e.what());
    } catch (...) {
      fatal_exit(unit + " 398 unknown error.");
    }
  }
  releaser().wait();
}
