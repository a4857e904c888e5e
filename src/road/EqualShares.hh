#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Whether the equal division of FragmentCluster::divide_equally gives a
// position its templates: the same walk over the cluster sizes (in cluster
// order) and the same balancing passes, without picking anything.
bool equal_division_succeeds(const std::vector<std::size_t>& cluster_sizes, unsigned long number_of_fragment,
                             unsigned long fragment_per_cluster);

// When the equal division with fragment_per_cluster fails there: the largest
// smaller value with which it succeeds (0 when none does). Nothing when it
// succeeds as it is.
std::optional<unsigned long> working_fragment_per_cluster(const std::vector<std::size_t>& cluster_sizes,
                                                          unsigned long number_of_fragment,
                                                          unsigned long fragment_per_cluster);
