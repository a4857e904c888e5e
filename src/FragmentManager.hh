#pragma once

#include <iosfwd>
#include <vector>

#include "core/pose/Pose.hh"
#include "src/Residue.hh"

// Walks the residue positions whose fragment window fits into the models and
// clusters each of them, carrying the run's template selection settings.
class FragmentManager {
public:
  FragmentManager(unsigned long window, std::vector<ResidueProfile> residue_profiles);
  // A manager for scoring only: window 0, no position loop.
  explicit FragmentManager(std::vector<ResidueProfile> residue_profiles);

  void set_selection_mode(unsigned long mode, unsigned long proportion_mode);
  void set_selection_number(unsigned long number, unsigned long per_cluster, unsigned long centers);

  // Clusters the positions of profiles (the caller's vector, not this
  // manager's copy) from the first up to the last whose window ends at or
  // before the last residue, in order, appending each block to out and
  // writing each position's templates. Ends the process on failure.
  void do_clustering(std::vector<ResidueProfile>& profiles, float radius, const PoseMap& models, std::ostream& out);

private:
  std::vector<ResidueProfile> profiles;
  unsigned long window_size = 0;
  unsigned long total_residue = 0;
  unsigned long max_template_fragments = 0;
  char sec_struct = 0;
  core::pose::Pose native_pose;
  unsigned long cluster_selection_mode = 0;
  unsigned long proportion = 0;
  unsigned long number_of_fragment = 0;
  unsigned long fragment_per_cluster = 0;
  unsigned long number_of_cluster_centers = 0;
};
