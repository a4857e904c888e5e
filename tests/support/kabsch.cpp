/*
 * Computes the smallest RMSD between two point sets by building the best rotation explicitly. Both
 * sets are moved to their centroids, their products are summed into a 3x3 matrix, and that is
 * rearranged into a symmetric 4x4 one. Its leading eigenvector is the quaternion from which the
 * rotation matrix is written out. Everything is in double precision and no state is kept between
 * calls.
 */
#include "support/kabsch.hh"

#include <cmath>
#include <stdexcept>

namespace {

using Point = std::array<double, 3>;
using Matrix4 = std::array<std::array<double, 4>, 4>;

// Needs at least one point, since it divides by the count; kabsch_rmsd rejects empty sets before
// calling it.
std::vector<Point> centred(const std::vector<Point>& points) {
  Point centroid{0.0, 0.0, 0.0};
  for (const Point& p : points)
    for (int c = 0; c < 3; ++c) centroid[c] += p[c];
  for (int c = 0; c < 3; ++c) centroid[c] /= static_cast<double>(points.size());
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) out.push_back({p[0] - centroid[0], p[1] - centroid[1], p[2] - centroid[2]});
  return out;
}

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix, by cyclic
// Jacobi rotations with the angle from atan2 until the off-diagonal vanishes.
std::array<double, 4> largest_eigenvector(Matrix4 a) {
  // Starts as the identity and collects every rotation applied to a, so that its columns end up as
  // the eigenvectors.
  Matrix4 vectors{};
  for (int i = 0; i < 4; ++i) vectors[i][i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    double total = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        total += a[i][j] * a[i][j];
        if (i != j) off += a[i][j] * a[i][j];
      }
    // The limit is relative to the size of the matrix, so the scale of the coordinates does not
    // matter. An all-zero matrix, as a single centred point gives, stops here at once and yields
    // the quaternion (1, 0, 0, 0), which is no rotation.
    if (off <= 1e-30 * total) break;
    for (int p = 0; p < 3; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        // Without this, a zero entry with a[p][p] > a[q][q] would give atan2(0, negative) = pi, a
        // quarter turn that merely swaps the two axes.
        if (a[p][q] == 0.0) continue;
        // This angle makes the new a[p][q] zero. For diagonal entries 2 and 2 with 1 beside them,
        // atan2(2, 0) / 2 is 45 degrees, and the diagonal becomes 1 and 3.
        const double angle = 0.5 * std::atan2(2.0 * a[p][q], a[q][q] - a[p][p]);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k][p];
          const double akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The rows follow the columns with the same c and s; both passes together keep a symmetric
        // and its eigenvalues unchanged.
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p][k];
          const double aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = vectors[k][p];
          const double vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  int largest = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[largest][largest]) largest = i;
  return {vectors[0][largest], vectors[1][largest], vectors[2][largest], vectors[3][largest]};
}

}  // namespace

namespace test_support {

double kabsch_rmsd(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size() || a.empty()) throw std::invalid_argument("kabsch_rmsd: sets of different or no size");
  const std::vector<Point> reference = centred(a);
  const std::vector<Point> moving = centred(b);

  // S[x][y] = sum of moving x times reference y.
  double S[3][3] = {};
  for (size_t k = 0; k < reference.size(); ++k)
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 3; ++y) S[x][y] += moving[k][x] * reference[k][y];

  // For two equal sets S is symmetric, so the first row is (trace, 0, 0, 0) and the quaternion (1,
  // 0, 0, 0) belongs to the largest eigenvalue, the trace.
  const Matrix4 key{{
      {S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
      {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
      {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
      {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]},
  }};
  const auto [q0, q1, q2, q3] = largest_eigenvector(key);
  // Each entry is a sum of products of two components, so q and -q give the same rotation and the
  // eigenvector's sign is irrelevant. The formula needs unit length, which the Jacobi rotations
  // preserve.
  const double rotation[3][3] = {
      {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2.0 * (q1 * q2 - q0 * q3), 2.0 * (q1 * q3 + q0 * q2)},
      {2.0 * (q1 * q2 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2.0 * (q2 * q3 - q0 * q1)},
      {2.0 * (q1 * q3 - q0 * q2), 2.0 * (q2 * q3 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3},
  };

  double sum = 0.0;
  for (size_t k = 0; k < reference.size(); ++k) {
    for (int x = 0; x < 3; ++x) {
      const double rotated =
          rotation[x][0] * moving[k][0] + rotation[x][1] * moving[k][1] + rotation[x][2] * moving[k][2];
      const double difference = rotated - reference[k][x];
      sum += difference * difference;
    }
  }
  return std::sqrt(sum / static_cast<double>(reference.size()));
}

}  // namespace test_support
