#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Threads.hh"
#include "Windows.hh"

namespace python_module {

// The road's clustering of one position, on windows given as coordinates.

// Every structure's neighbours within the radius (itself not included) in
// compressed sparse rows: the neighbours of s are indices[indptr[s] ..
// indptr[s + 1]), ascending, with their distances at the same places when
// asked for.
struct PairLists {
  std::vector<std::int64_t> indptr;
  std::vector<std::int32_t> indices;
  std::vector<float> distances;
};

// One cluster: its centre, its members (the centre first, then ascending) and
// each member's distance to the centre (the centre's is 0).
struct Cluster {
  std::vector<std::int64_t> members;
  std::vector<float> distances;
};

// Which pairs lie within the radius, decided as the road decides them, and
// with distances each listed pair's RMSD as the road computes it: structure
// min(i, j) as the reference, narrowed to single precision.
PairLists within_radius(const Windows& windows, float radius, bool distances, const Threads& threads);

// The clusters the road takes from the windows, in the order of its report.
std::vector<Cluster> cluster(const Windows& windows, float radius, const Threads& threads);

// Every pair's RMSD as the road computes it, row-major n x n, 0 on the diagonal.
std::vector<float> rmsd_matrix(const Windows& windows, const Threads& threads);

}  // namespace python_module
