#pragma once

#include <cstddef>
#include <vector>

// The clustering of the windows of one position from their CA coordinates:
// every pair within the radius measured by the within-radius kernel on the
// worker threads, the biggest cluster among the windows not yet clustered
// taken again and again, and each member's distance to its centre as the
// distance matrix holds it.

// The windows of a position as the RMSD kernel reads them: the normalised CA
// coordinates of window k (in name order) at 3 * nb_atoms * k, one after
// another in one block.
struct WindowCoordinates {
  std::vector<float> xyz;
  std::size_t nb_structures = 0;
  int nb_atoms = 0;

  std::vector<const float*> structures() const;
};

// The clusters in the order they were taken, each its window numbers with
// the centre first, and beside each member its distance to the centre:
// pair {i, j} measured with the smaller as the reference, 0 for the centre
// itself.
struct WindowClusters {
  std::vector<std::vector<int>> members;
  std::vector<std::vector<float>> distances;
};

// The windows' clusters within radius; the RMSDs and the extraction are
// timed as their phases. At least one window.
WindowClusters cluster_windows(const WindowCoordinates& coordinates, float radius);
