#include "kernels/Superposition.hh"

#include <cmath>
#include <utility>

#include "kernels/rmsd.hh"

namespace {

// R[i][j] = sum of moving_i * reference_j, E0 half the summed squared
// lengths, in the order of setup_rotation.
template <class Reference>
double correlation(const Reference* reference, const float* moving, int nb_atoms, double R[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = 0.0;
  double E0 = 0.0;
  for (int k = 0; k < nb_atoms; ++k) {
    const double m[3] = {moving[3 * k], moving[3 * k + 1], moving[3 * k + 2]};
    const double r[3] = {static_cast<double>(reference[3 * k]), static_cast<double>(reference[3 * k + 1]),
                         static_cast<double>(reference[3 * k + 2])};
    E0 += m[0] * m[0] + r[0] * r[0] + m[1] * m[1] + r[1] * r[1] + m[2] * m[2] + r[2] * r[2];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R[i][j] += m[i] * r[j];
  }
  return 0.5 * E0;
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise(double a[3]) {
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  if (length > 0.0)
    for (int i = 0; i < 3; ++i) a[i] /= length;
}

// The proper rotation U that takes the moving set onto the reference, for
// their correlation R (Kabsch 1978): with R = A S B^T, the reference-side
// vectors b_k are the eigenvectors of R^T R, the moving-side ones
// a_k = R b_k / s_k, the third of each the cross product of the first two
// (which makes U proper), and U = sum over k of b_k a_k^T.
void optimal_rotation(const double R[3][3], double U[3][3]) {
  double RtR[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) RtR[i][j] = R[0][i] * R[0][j] + R[1][i] * R[1][j] + R[2][i] * R[2][j];
  double values[3];
  double vectors[3][3];
  int rotations = 0;
  jacobi3(RtR, values, vectors, &rotations);
  // The two largest eigenpairs, as reference-side vectors b and moving-side a = R b.
  int order[3] = {0, 1, 2};
  for (int i = 0; i < 2; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (values[order[j]] > values[order[i]]) std::swap(order[i], order[j]);
  double b[3][3];
  double a[3][3];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) b[k][i] = vectors[i][order[k]];
    normalise(b[k]);
    for (int i = 0; i < 3; ++i) a[k][i] = R[i][0] * b[k][0] + R[i][1] * b[k][1] + R[i][2] * b[k][2];
    normalise(a[k]);
  }
  cross(b[0], b[1], b[2]);
  cross(a[0], a[1], a[2]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) U[i][j] = b[0][i] * a[0][j] + b[1][i] * a[1][j] + b[2][i] * a[2][j];
}

}  // namespace

double pair_rmsd(const float* reference, const float* moving, int nb_atoms) {
  double R[3][3];
  const double E0 = correlation(reference, moving, nb_atoms, R);
  double handedness[3];
  return rmsd_from_correlation(R, E0, nb_atoms, handedness);
}

double pair_rmsd(const double* reference, const float* moving, int nb_atoms) {
  double R[3][3];
  const double E0 = correlation(reference, moving, nb_atoms, R);
  double handedness[3];
  return rmsd_from_correlation(R, E0, nb_atoms, handedness);
}

void superpose_onto(const double* reference, const float* moving, int nb_atoms, double* rotated) {
  double R[3][3];
  correlation(reference, moving, nb_atoms, R);
  double U[3][3];
  optimal_rotation(R, U);
  for (int k = 0; k < nb_atoms; ++k) {
    const double m[3] = {moving[3 * k], moving[3 * k + 1], moving[3 * k + 2]};
    for (int i = 0; i < 3; ++i) rotated[3 * k + i] = U[i][0] * m[0] + U[i][1] * m[1] + U[i][2] * m[2];
  }
}
