/*
 * Lays the structures out in double, in groups of lanes, and measures one structure against a
 * group of smaller-numbered ones at a time. The constructor fills the groups, and row() reads them
 * and writes only to the caller's buffer.
 */
#include "kernels/RowRmsd.hh"

#include "kernels/rmsd.hh"

RowRmsd::RowRmsd(const std::vector<const float*>& structures, int nb_atoms)
    : nb_atoms_(nb_atoms),
      coordinates_(3 * static_cast<std::size_t>(nb_atoms)),
      padded_((structures.size() + lanes - 1) / lanes * lanes),
      groups_(coordinates_ * padded_, 0.0) {
  // Structure 5 with 4 lanes is lane 1 of group 1; with 10 atoms its coordinate 2 goes to (30 + 2)
  // * 4 + 1 = 129.
  for (std::size_t s = 0; s < structures.size(); ++s)
    for (std::size_t c = 0; c < coordinates_; ++c)
      groups_[(s / lanes * coordinates_ + c) * lanes + s % lanes] = structures[s][c];
}

void RowRmsd::row(std::size_t j, double* rmsds) const {
  // Whole groups are measured, so j = 5 writes entries 0 to 7, of which 0 to 4 count; j = 0 writes
  // nothing. As first is a multiple of lanes, first * coordinates_ is where its group starts.
  for (std::size_t first = 0; first < j; first += lanes) {
    // Lane l sums pair {first + l, j}: E0 and R[a][b] = moving_a . reference_b,
    // each accumulated atom by atom from zero, as setup_rotation does.
    const double* group = groups_.data() + first * coordinates_;
    double e0[lanes] = {};
    double r[9][lanes] = {};
    for (std::size_t c = 0; c < coordinates_; c += 3) {
      const double mx = coordinate(j, c), my = coordinate(j, c + 1), mz = coordinate(j, c + 2);
      const double* rx = group + c * lanes;
      const double* ry = rx + lanes;
      const double* rz = ry + lanes;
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
      const double correlation[3][3] = {
          {r[0][l], r[1][l], r[2][l]}, {r[3][l], r[4][l], r[5][l]}, {r[6][l], r[7][l], r[8][l]}};
      double handedness[3];
      rmsds[first + l] = rmsd_from_correlation(correlation, e0[l] * 0.5, nb_atoms_, handedness);
    }
  }
}
