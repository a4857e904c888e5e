/*
 * Measures one structure against a group of earlier ones at a time. The constructor turns
 * per-structure coordinate arrays into columns in which neighbouring entries belong to
 * neighbouring structures. row() then walks the atoms once per group, adds up the sums of all its
 * lanes together and solves each pair separately. It only reads the columns, which stay unchanged
 * after construction.
 */
#include "src/RowRmsd.hh"

#include "src/rmsd.hh"

// Rounding up keeps a full lane group readable at a column's end: 5 structures give (5 + 3) / 4 *
// 4 = 8 entries, the last 3 zero.
RowRmsd::RowRmsd(const std::vector<const float*>& structures, int nb_atoms)
    : nb_atoms_(nb_atoms),
      stride_((structures.size() + lanes - 1) / lanes * lanes),
      columns_(static_cast<std::size_t>(nb_atoms) * 3 * stride_, 0.0) {
  for (std::size_t s = 0; s < structures.size(); ++s) {
    const float* xyz = structures[s];
    for (int atom = 0; atom < nb_atoms; ++atom)
      for (int axis = 0; axis < 3; ++axis)
        columns_[(static_cast<std::size_t>(atom) * 3 + static_cast<std::size_t>(axis)) * stride_ + s] =
            xyz[3 * atom + axis];
  }
}

void RowRmsd::row(std::size_t j, double* rmsds) const {
  // Row 5 takes the groups at 0 and 4 and so writes entries 0 to 7.
  for (std::size_t first = 0; first < j; first += lanes) {
    // Lane l sums pair {first + l, j}: E0 and R[a][b] = moving_a . reference_b,
    // each accumulated atom by atom from zero, as setup_rotation does.
    double e0[lanes] = {};
    double r[9][lanes] = {};
    for (int atom = 0; atom < nb_atoms_; ++atom) {
      const double* x = column(0, atom);
      const double* y = column(1, atom);
      const double* z = column(2, atom);
      const double mx = x[j], my = y[j], mz = z[j];
      const double* rx = x + first;
      const double* ry = y + first;
      const double* rz = z + first;
      for (std::size_t l = 0; l < lanes; ++l) {
        e0[l] += mx * mx + rx[l] * rx[l] + my * my + ry[l] * ry[l] + mz * mz + rz[l] * rz[l];
        r[0][l] += mx * rx[l];
        r[1][l] += mx * ry[l];
        r[2][l] += mx * rz[l];
        r[3][l] += my * rx[l];
        r[4][l] += my * ry[l];
        r[5][l] += my * rz[l];
        r[6][l] += mz * rx[l];
        r[7][l] += mz * ry[l];
        r[8][l] += mz * rz[l];
      }
    }
    for (std::size_t l = 0; l < lanes; ++l) {
      const double correlation[3][3] = {{r[0][l], r[1][l], r[2][l]}, {r[3][l], r[4][l], r[5][l]},
                                        {r[6][l], r[7][l], r[8][l]}};
      double handedness[3];
      rmsds[first + l] = rmsd_from_correlation(correlation, e0[l] * 0.5, nb_atoms_, handedness);
    }
  }
}
