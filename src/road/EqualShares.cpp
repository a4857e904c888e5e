/*
 * Runs the arithmetic of the equal division on cluster sizes alone, so that a division bound to
 * fail is announced, with a share that would work if there is one, before it ends the run. The
 * warning collects the sizes in cluster order, and the search repeats the walk and its balancing
 * for smaller and smaller shares. Nothing here changes the clusters or draws random numbers.
 */
#include "road/EqualShares.hh"

#include <algorithm>
#include <iostream>

#include "road/FragmentCluster.hh"

bool equal_division_succeeds(const std::vector<std::size_t>& cluster_sizes, unsigned long number_of_fragment,
                             unsigned long fragment_per_cluster) {
  if (!cluster_sizes.empty() && number_of_fragment == 0) return true;
  unsigned long total = 0;
  std::vector<unsigned long> spare;
  // With sizes 9, 7, 5, 1, a share of 5 and 18 templates the walk counts 15 and leaves 4 and 2 to
  // spare; the singleton adds nothing. The first balancing pass reaches 17, the second 18.
  for (const std::size_t size : cluster_sizes) {
    if (size >= fragment_per_cluster) {
      total += fragment_per_cluster;
      if (size > fragment_per_cluster) spare.push_back(size - fragment_per_cluster);
    } else if (size >= 2) {
      total += size;
    }
    if (total >= number_of_fragment) return true;
  }
  // The balancing passes: one template more from every cluster with members
  // to spare, until enough; spare clusters that run out leave the list.
  while (total < number_of_fragment) {
    for (unsigned long& left : spare) {
      --left;
      if (++total == number_of_fragment) return true;
    }
    std::erase(spare, 0UL);
    if (spare.empty()) return false;
  }
  return true;
}

std::optional<unsigned long> working_fragment_per_cluster(const std::vector<std::size_t>& cluster_sizes,
                                                          unsigned long number_of_fragment,
                                                          unsigned long fragment_per_cluster) {
  if (equal_division_succeeds(cluster_sizes, number_of_fragment, fragment_per_cluster)) return std::nullopt;
  // The test comes before the subtraction: from 5 it tries 4, 3, 2, 1. A smaller share can help
  // because 1 lets singletons in: sizes 3, 1, 1, 1 cannot give 5 templates with a share of 2, but
  // can with 1.
  for (unsigned long share = fragment_per_cluster; share-- > 1;) {
    if (equal_division_succeeds(cluster_sizes, number_of_fragment, share)) return share;
  }
  return 0UL;
}

void FragmentCluster::warn_of_equal_division_failure(const ClusteringSettings& settings) const {
  std::vector<std::size_t> sizes;
  for (const auto& entry : clusters) sizes.push_back(entry.second.size());
  const auto working = working_fragment_per_cluster(sizes, settings.number_of_fragment, settings.fragment_per_cluster);
  if (!working) return;
  std::cerr << "warning: --fragment_per_cluster " << settings.fragment_per_cluster << " cannot share the "
            << settings.number_of_fragment << " templates of --number_of_fragment out equally among the "
            << sizes.size() << " clusters of position " << pick_seeding.position() << ": the run ends there; ";
  if (*working > 0) {
    std::cerr << "--fragment_per_cluster " << *working << " would share them out" << std::endl;
  } else {
    std::cerr << "no --fragment_per_cluster would share them out" << std::endl;
  }
}
