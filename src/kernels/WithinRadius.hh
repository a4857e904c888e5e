#pragma once

#include <cstddef>
#include <vector>

#include "kernels/RowRmsd.hh"

// The road's question for every pair of windows of one position: does the
// RMSD of fast_rmsd, rounded to single precision, lie within the clustering
// radius? Pair {i, j}, i < j, is measured as the distance matrix measures it:
// structure i as the reference, structure j as the moving set. Rows are
// independent: row() may run on several threads at once.
class WithinRadius {
public:
  // structures[s] holds 3 * nb_atoms floats, x, y, z per atom, centred.
  WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius);

  std::size_t size() const { return nb_structures_; }
  // The i < j whose pair {i, j} lies within the radius, ascending.
  std::vector<int> row(std::size_t j) const;
  // The distance of pair {i, j}, i < j, as fast_rmsd gives it, in single precision.
  float distance(std::size_t i, std::size_t j) const;

private:
  std::size_t nb_structures_;
  float radius_;
  RowRmsd exact_;
};
