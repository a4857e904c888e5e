#pragma once

#include <cstddef>
#include <vector>

// The closed-form RMSD of fast_rmsd for whole rows of pairs: structure j as
// the moving set against every structure i < j as the reference, the way the
// distance matrix measures pair {i, j}. The coordinates of all structures are
// widened to double once, one column per atom and axis holding that
// coordinate of every structure, so that the correlation sums of several
// pairs run side by side in vector registers. Each pair's sums are formed in
// exactly the order of setup_rotation and finished by rmsd_from_correlation,
// so every value equals fast_rmsd's bit for bit. Rows are independent: row()
// may run on several threads at once.
class RowRmsd {
public:
  // structures[s] holds 3 * nb_atoms floats, x, y, z per atom, centred.
  RowRmsd(const std::vector<const float*>& structures, int nb_atoms);

  // Pairs measured side by side.
  static constexpr std::size_t lanes = 4;

  // Values a buffer for the RMSDs of any row must hold.
  std::size_t buffer_size() const { return stride_; }
  // rmsds[i] = the RMSD fast_rmsd gives for structure i as the reference and
  // structure j as the moving set, for every i < j; the buffer's entries from
  // j on are overwritten with values of no meaning.
  void row(std::size_t j, double* rmsds) const;

private:
  const double* column(int axis, int atom) const {
    return columns_.data() + (static_cast<std::size_t>(atom) * 3 + static_cast<std::size_t>(axis)) * stride_;
  }

  int nb_atoms_;
  // Structures per column, rounded up to whole lane groups (padding is zero).
  std::size_t stride_;
  std::vector<double> columns_;
};
