/*
 * Computes the least RMSD between two centred coordinate sets, and where asked the rotation that
 * reaches it, from the singular values of their 3x3 correlation matrix. setup_rotation first
 * reduces the atoms to that matrix and E0. One path then solves a cubic for the squared singular
 * values and builds no rotation; the other diagonalises with jacobi3, sorts the eigenpairs and
 * assembles the rotation from two matched sets of axes. Both subtract the singular values from E0,
 * giving the smallest one a sign so that a reflection is not accepted as a fit.
 */
#include "kernels/rmsd.hh"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace {

// Work storage shared by the routines of this unit, overwritten by every call.
double R[3][3];
double v[3];
double Rt[3][3];
// Holds the correlation matrix times its transpose, in spite of the name: entry [i][j] is the dot
// product of rows i and j. Its eigenvectors therefore lie in the moving set's space.
double RtR[3][3];
double eigenval[3];
double vec[3][3];
// Each row is an axis in the moving set's space; the same row of left_eigenvec is its partner in
// the reference's space.
double right_eigenvec[3][3];
double left_eigenvec[3][3];
double U[3][3];

constexpr int max_jacobi_sweeps = 50;
constexpr double two_pi = 6.283185307179586;

// out must not be a or b, since out[0] is written before a[0] and b[0] are read for the other
// components.
void cross(double* out, const double* a, const double* b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Pair rotation of the Jacobi method.
void rotate(double& p, double& q, double s, double tau) {
  // Both results need both old values, hence the copies. As s * tau equals 1 - c, the results are
  // c * g - s * h and s * g + c * h.
  const double g = p;
  const double h = q;
  p = g - s * (h + g * tau);
  q = h + s * (g - h * tau);
}

// Selection sort into decreasing eigenvalue order, eigenvectors as columns;
// of equal eigenvalues the later one comes first.
void sort_eigenpairs(double values[3], double vectors[3][3]) {
  for (int i = 0; i < 2; ++i) {
    int largest = i;
    for (int j = i + 1; j < 3; ++j)
      if (values[j] >= values[largest]) largest = j;
    if (largest == i) continue;
    std::swap(values[i], values[largest]);
    // Whole columns move with their values, so that column i still belongs to values[i].
    for (int row = 0; row < 3; ++row) std::swap(vectors[row][i], vectors[row][largest]);
  }
}

// Rt times a 3-vector.
void transpose_times(double* out, const double* x) {
  for (int i = 0; i < 3; ++i) out[i] = Rt[i][0] * x[0] + Rt[i][1] * x[1] + Rt[i][2] * x[2];
}

// The three roots of lambda^3 + B lambda^2 + C lambda + D by the trigonometric
// method, for a symmetric matrix with three real non-negative eigenvalues. The
// cosine argument is kept within [-1, 1], where rounding can push it when two
// eigenvalues nearly coincide (the exact value then is +-1), and a vanishing q
// (three equal eigenvalues) gives the triple root.
void cubic_roots(double B, double C, double D, double& r1, double& r2, double& r3) {
  double q = (B * B - 3.0 * C) / 9.0;
  const double r = (2.0 * B * B * B - 9.0 * B * C + 27.0 * D) / 54.0;
  // The negated test also turns a NaN into 0, which q < 0.0 would let through.
  if (!(q > 0.0)) q = 0.0;
  double theta = 0.0;
  if (q > 0.0) {
    double argument = r / std::sqrt(q * q * q);
    if (argument > 1.0) argument = 1.0;
    if (argument < -1.0) argument = -1.0;
    theta = std::acos(argument);
  }
  const double s = -2.0 * std::sqrt(q);
  // theta lies in [0, pi], so r1 is the smallest root, r3 the middle one and r2 the largest. For B
  // = -6, C = 11, D = -6, q is 1/3, r is 0 and theta is pi/2, which gives r1 = 1, r2 = 3, r3 = 2.
  r1 = s * std::cos(theta / 3.0) - B / 3.0;
  r2 = s * std::cos((theta + two_pi) / 3.0) - B / 3.0;
  r3 = s * std::cos((theta - two_pi) / 3.0) - B / 3.0;
}

// Eigenvalues of the symmetric matrix [[a, e0, f0], [e0, d1, e1], [f0, e1, d2]]
// of R^T R, normalised by its largest diagonal element.
void roots_by_largest_diagonal(double a, double d1, double d2, double e0, double e1, double f0, double& r1, double& r2,
                               double& r3) {
  // In R^T R no off-diagonal element is larger in size than the largest diagonal one, so the
  // division brings the elements into [-1, 1], up to rounding, and the products below cannot
  // overflow.
  const double scale = std::fmax(a, std::fmax(d1, d2));
  if (!(scale > 0.0)) {
    // R^T R has a zero diagonal, so R is zero and so are its eigenvalues.
    r1 = r2 = r3 = 0.0;
    return;
  }
  a /= scale;
  d1 /= scale;
  d2 /= scale;
  e0 /= scale;
  e1 /= scale;
  f0 /= scale;
  // Minus the trace, the sum of the principal 2x2 minors, and minus the determinant.
  const double B = -a - d1 - d2;
  const double C = a * d1 + a * d2 + d1 * d2 - e0 * e0 - f0 * f0 - e1 * e1;
  const double D = a * e1 * e1 + d2 * e0 * e0 + d1 * f0 * f0 - a * d1 * d2 - 2.0 * e0 * f0 * e1;
  cubic_roots(B, C, D, r1, r2, r3);
  r1 *= scale;
  r2 *= scale;
  r3 *= scale;
}

// The Jacobi solver on RtR, then the rotation and the residual, as in
// calculate_rotation_matrix; R is the correlation matrix.
double rotation_and_residual(double correlation[3][3], double rotation[3][3], double E0) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Rt[i][j] = correlation[j][i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      RtR[i][j] = correlation[i][0] * correlation[j][0] + correlation[i][1] * correlation[j][1] +
                  correlation[i][2] * correlation[j][2];

  int n_rot = 0;
  jacobi3(RtR, eigenval, vec, &n_rot);
  sort_eigenpairs(eigenval, vec);

  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) right_eigenvec[k][i] = vec[i][k];
  // The sign of an eigenvector is arbitrary, so the third axis comes from the cross product and
  // not from vec. With both sets of axes made right-handed this way, the rotation built from them
  // has determinant +1.
  cross(right_eigenvec[2], right_eigenvec[0], right_eigenvec[1]);

  for (int k = 0; k < 2; ++k) {
    // The product is the partner axis stretched by its singular value, which normalize removes.
    transpose_times(left_eigenvec[k], right_eigenvec[k]);
    normalize(left_eigenvec[k]);
  }
  cross(left_eigenvec[2], left_eigenvec[0], left_eigenvec[1]);
  for (int i = 0; i < 3; ++i) v[i] = left_eigenvec[2][i];

  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      rotation[i][j] = left_eigenvec[0][i] * right_eigenvec[0][j] + left_eigenvec[1][i] * right_eigenvec[1][j] +
                       left_eigenvec[2][i] * right_eigenvec[2][j];

  double w[3];
  transpose_times(w, right_eigenvec[2]);
  normalize(w);
  // An image opposed to the cross product means a negative determinant, and the smallest singular
  // value then counts against the fit. If that value is exactly zero, w is NaN, the comparison is
  // false and sigma stays 1, without effect on a zero term.
  const double sigma = dot(w, left_eigenvec[2]) < 0.0 ? -1.0 : 1.0;

  return E0 - std::sqrt(std::fabs(eigenval[0])) - std::sqrt(std::fabs(eigenval[1])) -
         sigma * std::sqrt(std::fabs(eigenval[2]));
}

}  // namespace

void setup_rotation(double** reference, double** moving, int n, double correlation[3][3], double* E0) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) correlation[i][j] = 0.0;
  *E0 = 0.0;
  const double* rx = reference[0];
  const double* ry = reference[1];
  const double* rz = reference[2];
  const double* mx = moving[0];
  const double* my = moving[1];
  const double* mz = moving[2];
  for (int k = 0; k < n; ++k) {
    *E0 += mx[k] * mx[k] + rx[k] * rx[k] + my[k] * my[k] + ry[k] * ry[k] + mz[k] * mz[k] + rz[k] * rz[k];
    // Rows follow the moving set and columns the reference; exchanging them would yield the
    // inverse rotation.
    correlation[0][0] += mx[k] * rx[k];
    correlation[0][1] += mx[k] * ry[k];
    correlation[0][2] += mx[k] * rz[k];
    correlation[1][0] += my[k] * rx[k];
    correlation[1][1] += my[k] * ry[k];
    correlation[1][2] += my[k] * rz[k];
    correlation[2][0] += mz[k] * rx[k];
    correlation[2][1] += mz[k] * ry[k];
    correlation[2][2] += mz[k] * rz[k];
  }
  *E0 *= 0.5;
}

// The parameter R hides the shared matrix of the same name, so the work stays in the caller's
// storage.
double rmsd_from_correlation(const double R[3][3], double E0, int n, double handedness[3]) {
  // The handedness vector is the cross product of rows 1 and 2 of R; its dot
  // product with row 0 is the determinant of R.
  handedness[0] = R[1][1] * R[2][2] - R[1][2] * R[2][1];
  handedness[1] = R[1][2] * R[2][0] - R[1][0] * R[2][2];
  handedness[2] = R[1][0] * R[2][1] - R[1][1] * R[2][0];
  // A zero determinant gives -1, which does not matter because the smallest singular value is then
  // zero too.
  const double omega = handedness[0] * R[0][0] + handedness[1] * R[0][1] + handedness[2] * R[0][2] > 0.0 ? 1.0 : -1.0;

  const double d0 = R[0][0] * R[0][0] + R[1][0] * R[1][0] + R[2][0] * R[2][0];
  const double d1_raw = R[0][1] * R[0][1] + R[1][1] * R[1][1] + R[2][1] * R[2][1];
  const double d2_raw = R[0][2] * R[0][2] + R[1][2] * R[1][2] + R[2][2] * R[2][2];
  const double e0_raw = R[0][0] * R[0][1] + R[1][0] * R[1][1] + R[2][0] * R[2][1];
  const double e1_raw = R[0][1] * R[0][2] + R[1][1] * R[1][2] + R[2][1] * R[2][2];
  const double f0_raw = R[0][0] * R[0][2] + R[1][0] * R[1][2] + R[2][0] * R[2][2];

  // The closed form normalises by d0; when d0 vanishes, or the normalised
  // values overflow, the roots are taken normalised by the largest diagonal.
  double r1 = 0.0, r2 = 0.0, r3 = 0.0;
  if (d0 > 0.0) {
    const double d1 = d1_raw / d0;
    const double d2 = d2_raw / d0;
    const double e0 = e0_raw / d0;
    const double e1 = e1_raw / d0;
    const double f0 = f0_raw / d0;
    // The same coefficients as in roots_by_largest_diagonal, with the first diagonal element equal
    // to 1.
    const double B = -1.0 - d1 - d2;
    const double C = d1 + d2 + d1 * d2 - e0 * e0 - f0 * f0 - e1 * e1;
    const double D = e0 * e0 * d2 + e1 * e1 + f0 * f0 * d1 - d1 * d2 - 2.0 * e0 * f0 * e1;
    cubic_roots(B, C, D, r1, r2, r3);
    r1 *= d0;
    r2 *= d0;
    r3 *= d0;
  }
  if (!(d0 > 0.0) || !std::isfinite(r1 + r2 + r3))
    roots_by_largest_diagonal(d0, d1_raw, d2_raw, e0_raw, e1_raw, f0_raw, r1, r2, r3);

  double low;
  // Only the smallest root takes the sign, so it goes to low and the others to r1 and r2. Given
  // the order cubic_roots returns, the last branch is the usual one: 1, 3, 2 becomes low = 1, r1 =
  // 2, r2 = 3.
  if (r3 < r1 && r3 < r2) {
    low = r3;
  } else if (r2 < r1 && r2 < r3) {
    low = r2;
    r2 = r3;
  } else {
    low = r1;
    r1 = r3;
  }

  const double residual = E0 - std::sqrt(std::fabs(r1)) - std::sqrt(std::fabs(r2)) - omega * std::sqrt(std::fabs(low));
  // Twice the residual is the summed squared distance, as E0 is half a sum. For identical sets the
  // singular values add up to E0, and fabs keeps a rounding error below zero out of the square
  // root.
  return std::sqrt(std::fabs(residual * 2.0 / static_cast<double>(n)));
}

void RMSDAndReplace(double** reference, double** moving, int n, double* rmsd, float* rotated) {
  if (n == 0) {
    *rmsd = 10000.0;
    return;
  }
  double correlation[3][3];
  double E0;
  setup_rotation(reference, moving, n, correlation, &E0);
  const double residual = rotation_and_residual(correlation, U, E0);
  *rmsd = std::sqrt(std::fabs(2.0 * std::fabs(residual) / static_cast<double>(n)));

  const double* x = moving[0];
  const double* y = moving[1];
  const double* z = moving[2];
  for (int k = 0; k < n; ++k) {
    // Atom 1 fills elements 3 to 5. The result stays centred at the origin, as no translation is
    // added.
    rotated[3 * k] = static_cast<float>(U[0][0] * x[k] + U[0][1] * y[k] + U[0][2] * z[k]);
    rotated[3 * k + 1] = static_cast<float>(U[1][0] * x[k] + U[1][1] * y[k] + U[1][2] * z[k]);
    rotated[3 * k + 2] = static_cast<float>(U[2][0] * x[k] + U[2][1] * y[k] + U[2][2] * z[k]);
  }
}

int calculate_rotation_matrix(double correlation[3][3], double rotation[3][3], double E0, double* residual) {
  *residual = rotation_and_residual(correlation, rotation, E0);
  return 1;
}

void calculate_rotation_rmsd(double** reference, double** moving, int n, double rotation[3][3], double* rmsd) {
  double correlation[3][3];
  double E0;
  setup_rotation(reference, moving, n, correlation, &E0);
  double residual;
  calculate_rotation_matrix(correlation, rotation, E0, &residual);
  *rmsd = std::sqrt(std::fabs(2.0 * std::fabs(residual) / static_cast<double>(n)));
}

int diagonalize_symmetric(double a[3][3], double eigenvectors[3][3], double eigenvalues[3]) {
  int n_rot = 0;
  jacobi3(a, eigenvalues, vec, &n_rot);
  sort_eigenpairs(eigenvalues, vec);
  // vec holds eigenvectors as columns, the caller gets them as rows.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) eigenvectors[i][j] = vec[j][i];
  return 1;
}

// Reads only the diagonal and the upper triangle of a; the current diagonal lives in d, and a's
// own is left unchanged.
int jacobi3(double a[3][3], double d[3], double vectors[3][3], int* n_rot) {
  // b keeps the diagonal from the start of the sweep and z sums its changes; rebuilding d from
  // them after each sweep limits the build-up of rounding errors.
  double b[3];
  double z[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) vectors[i][j] = i == j ? 1.0 : 0.0;
    d[i] = b[i] = a[i][i];
  }
  *n_rot = 0;

  constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < max_jacobi_sweeps; ++sweep) {
    const double sum = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    if (sum == 0.0) return 1;
    // The first three sweeps skip small elements: a sum of 0.9 gives a threshold of 0.02. Later
    // sweeps rotate away whatever is not zero.
    const double threshold = sweep < 3 ? 0.2 * sum / 9.0 : 0.0;

    for (const auto& pair : pairs) {
      const int i = pair[0];
      const int j = pair[1];
      const double g = 100.0 * std::fabs(a[i][j]);
      // An element too small to alter either diagonal value, even a hundredfold, is set to exactly
      // zero, which the test for a zero sum relies on.
      if (sweep > 3 && std::fabs(d[i]) + g == std::fabs(d[i]) && std::fabs(d[j]) + g == std::fabs(d[j])) {
        a[i][j] = 0.0;
      } else if (std::fabs(a[i][j]) > threshold) {
        double h = d[j] - d[i];
        double t;
        // For a huge h, theta squared could overflow; t is then 1 / (2 theta), which is a[i][j] /
        // h.
        if (std::fabs(h) + g == std::fabs(h)) {
          t = a[i][j] / h;
        } else {
          const double theta = 0.5 * h / a[i][j];
          // The smaller root of t^2 + 2 theta t - 1 = 0 keeps the angle within 45 degrees. With
          // both diagonal values 2 and the element 1, theta is 0 and t is 1, so they become 1 and
          // 3.
          t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = t * c;
        const double tau = s / (1.0 + c);
        h = t * a[i][j];
        z[i] -= h;
        z[j] += h;
        d[i] -= h;
        d[j] += h;
        a[i][j] = 0.0;
        // The three loops reach the remaining index without touching the lower triangle: pair (1,
        // 2) uses the first, (0, 2) the second and (0, 1) the third.
        for (int k = 0; k < i; ++k) rotate(a[k][i], a[k][j], s, tau);
        for (int k = i + 1; k < j; ++k) rotate(a[i][k], a[k][j], s, tau);
        for (int k = j + 1; k < 3; ++k) rotate(a[i][k], a[j][k], s, tau);
        for (int k = 0; k < 3; ++k) rotate(vectors[k][i], vectors[k][j], s, tau);
        ++*n_rot;
      }
    }
    for (int i = 0; i < 3; ++i) {
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0.0;
    }
  }
  std::cerr << "src/rmsd" << ':' << __LINE__ << ':' << "jacobi3" << ':' << " did not converge after "
            << max_jacobi_sweeps << " trials." << std::endl;
  std::exit(1);
}

double dot(double* a, double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The vector must not be zero, or its components become NaN.
void normalize(double* a) {
  const double length = std::sqrt(dot(a, a));
  a[0] /= length;
  a[1] /= length;
  a[2] /= length;
}

// Leaves its matrix in the shared R and the handedness vector in the shared v.
void fast_rmsd(double** reference, double** moving, int n, double* rmsd) {
  double E0;
  setup_rotation(reference, moving, n, R, &E0);
  *rmsd = rmsd_from_correlation(R, E0, n, v);
}
