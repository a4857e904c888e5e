#pragma once

#include <cstddef>
#include <vector>

// The closed-form RMSD of fast_rmsd for whole rows of pairs: structure j as
// the moving set against every structure i < j as the reference, the way the
// distance matrix measures pair {i, j}. The coordinates of all structures are
// widened to double once and stored in groups of `lanes` structures, each
// coordinate of a group's structures side by side, so that the correlation
// sums of a group's pairs run side by side in vector registers over one
// contiguous stretch of memory. Each pair's sums are formed in exactly the
// order of setup_rotation and finished by rmsd_from_correlation, so every
// value equals fast_rmsd's bit for bit. Rows are independent: row() may run
// on several threads at once.
class RowRmsd {
public:
  // structures[s] holds 3 * nb_atoms floats, x, y, z per atom, centred.
  RowRmsd(const std::vector<const float*>& structures, int nb_atoms);

  // Pairs measured side by side.
  static constexpr std::size_t lanes = 4;

  // Values a buffer for the RMSDs of any row must hold.
  std::size_t buffer_size() const { return padded_; }
  // rmsds[i] = the RMSD fast_rmsd gives for structure i as the reference and
  // structure j as the moving set, for every i < j; the buffer's entries from
  // j on are overwritten with values of no meaning.
  void row(std::size_t j, double* rmsds) const;

private:
  // Coordinate c (3 * atom + axis) of structure s.
  double coordinate(std::size_t s, std::size_t c) const {
    return groups_[(s / lanes * coordinates_ + c) * lanes + s % lanes];
  }

  int nb_atoms_;
  std::size_t coordinates_;
  // Structures rounded up to whole groups (the padding is zero).
  std::size_t padded_;
  std::vector<double> groups_;
};
