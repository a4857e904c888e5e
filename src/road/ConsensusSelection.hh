#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The consensus selection of a position's templates: the windows nearest the
// consensus conformation of the position's largest cluster, while every other
// sizeable cluster keeps its proportional share and, when the largest cluster
// is small, the next clusters give their shares by size.
//
//   1. Modes: the clusters after the first with at least two members, a third
//      of the first cluster's members and a tenth of the windows. Each takes
//      round(templates * size / (size of the first and all modes)) of its
//      members, those nearest its own mean conformation first, so that a
//      minority conformation keeps the share that a division by size gives it.
//   2. Weak consensus: when the first cluster has fewer members than a
//      quarter of the templates, each of clusters 2 to least_clusters (while
//      they have two members or more) gives max(1, round(templates * size /
//      max(members of clusters 1 to least_clusters, templates))) of its
//      members, those nearest its mean first.
//   3. The rest: all windows in ascending RMSD to the consensus of the first
//      cluster, its members' mean after superposition on its centre, refined
//      once as the mean of the windows within the radius of that mean.
//
// A mean is the average of the members each optimally superimposed on the
// centre (or on the previous mean); windows at equal distance keep their
// order. No random numbers are drawn.
struct ConsensusRequest {
  // Centred CA coordinates of window k, 3 * nb_atoms floats.
  std::span<const float* const> windows;
  int nb_atoms = 0;
  // Window indices per cluster in cluster order, centre first; sizes do not
  // increase.
  const std::vector<std::vector<std::size_t>>* clusters = nullptr;
  std::size_t templates = 0;
  float radius = 0.0f;
  std::size_t least_clusters = 0;
};

// The picked windows in picking order: min(templates, windows) of them, each once.
std::vector<std::size_t> select_by_consensus(const ConsensusRequest& request);
