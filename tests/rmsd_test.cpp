/*
 * Checks the RMSD kernels against a separate reference routine, and the 3x3 eigenvalue solvers and
 * vector helpers against values worked out by hand. Windows of real models or hand-made point sets
 * are turned, mirrored or scaled, packed into Rows and passed to a kernel, whose result is
 * compared with kabsch_rmsd on the same points. The synthetic sets aim at the inputs where the
 * closed-form cubic is weakest: equal eigenvalues, a vanishing column and a zero matrix. Tests
 * that depend on reaching such an input also measure that they did, so they cannot pass on
 * harmless data.
 */
#include "kernels/rmsd.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernels/qcprot.hh"
#include "support/ca_coordinates.hh"
#include "support/coordinate_rows.hh"
#include "support/kabsch.hh"

namespace {

using test_support::Point;
using test_support::Rows;

// Row-major: m[i][j] multiplies coordinate j of a point to give coordinate i of its image, as
// transformed applies it.
struct Rotation {
  double m[3][3];
};

// Rotation by angle about the unit vector along axis.
Rotation rotation(const Point& axis, double angle) {
  // The axis may have any length but zero, which would make x, y and z NaN; callers pass values
  // such as (1, 1, 0).
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double x = axis[0] / length, y = axis[1] / length, z = axis[2] / length;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

// Turns about the origin and then scales, so a set centred there stays centred and needs no new
// centring before it goes to a kernel.
std::vector<Point> transformed(const Rotation& r, const std::vector<Point>& points, double scale = 1.0) {
  std::vector<Point> out;
  for (const Point& p : points) {
    Point q;
    for (int i = 0; i < 3; ++i) q[i] = scale * (r.m[i][0] * p[0] + r.m[i][1] * p[1] + r.m[i][2] * p[2]);
    out.push_back(q);
  }
  return out;
}

// The window starts at the zero-based index first; callers keep first + length within the chain.
// Centring matters because the kernels compare the sets about the origin.
std::vector<Point> window_points(const std::vector<Point>& ca, size_t first, size_t length = 17) {
  return test_support::to_points(test_support::centred_window(ca, first, length));
}

// Moving is superposed onto reference. Both need the same number of points, since only the size of
// a is passed on.
double fast(const std::vector<Point>& reference, const std::vector<Point>& moving) {
  Rows a(reference), b(moving);
  double rmsd = -1.0;
  fast_rmsd(a.get(), b.get(), a.size(), &rmsd);
  return rmsd;
}

// The cosine argument of the closed-form cubic, computed from the correlation
// matrix as the closed form normalises it, to find the inputs where rounding
// puts it outside [-1, 1].
double cosine_argument(const std::vector<Point>& reference, const std::vector<Point>& moving) {
  Rows a(reference), b(moving);
  double R[3][3], E0;
  setup_rotation(a.get(), b.get(), a.size(), R, &E0);
  // The entries of the symmetric matrix R^T R, divided by its first diagonal element d0 so that
  // this element becomes 1. The first column of R must therefore not be zero.
  const double d0 = R[0][0] * R[0][0] + R[1][0] * R[1][0] + R[2][0] * R[2][0];
  const double d1 = (R[0][1] * R[0][1] + R[1][1] * R[1][1] + R[2][1] * R[2][1]) / d0;
  const double d2 = (R[0][2] * R[0][2] + R[1][2] * R[1][2] + R[2][2] * R[2][2]) / d0;
  const double e0 = (R[0][0] * R[0][1] + R[1][0] * R[1][1] + R[2][0] * R[2][1]) / d0;
  const double e1 = (R[0][1] * R[0][2] + R[1][1] * R[1][2] + R[2][1] * R[2][2]) / d0;
  const double f0 = (R[0][0] * R[0][2] + R[1][0] * R[1][2] + R[2][0] * R[2][2]) / d0;
  // Coefficients of the characteristic polynomial x^3 + B x^2 + C x + D: B is minus the trace and
  // D minus the determinant of the scaled matrix.
  const double B = -1.0 - d1 - d2;
  const double C = d1 + d2 + d1 * d2 - e0 * e0 - f0 * f0 - e1 * e1;
  const double D = e0 * e0 * d2 + e1 * e1 + f0 * f0 * d1 - d1 * d2 - 2.0 * e0 * f0 * e1;
  // In exact arithmetic the ratio stays within [-1, 1] and reaches an end when two eigenvalues are
  // equal. For 1, 1 and 4, B = -6, C = 9 and D = -4, so q = 1, r = -1 and the ratio is -1. Three
  // equal eigenvalues make q zero and leave the ratio undefined.
  const double q = (B * B - 3.0 * C) / 9.0;
  const double r = (2.0 * B * B * B - 9.0 * B * C + 27.0 * D) / 54.0;
  return r / std::sqrt(q * q * q);
}

std::vector<std::vector<Point>> models_of(const std::string& set) {
  std::vector<std::vector<Point>> models;
  for (const auto& file : test_support::model_files(set)) models.push_back(test_support::read_ca(file));
  return models;
}

TEST(Rmsd, EveryRouteMatchesReferenceOnRealWindows) {
  const auto models = models_of("ubq_xray_46");
  ASSERT_EQ(models.size(), 46u);
  std::vector<float> rotated(3 * 17);
  // The bound adds to first because sizes are unsigned and a subtraction would wrap on a short
  // chain. The strides thin out 46 models to 10 by 16 pairs per window, some of them a model with
  // itself.
  for (size_t first = 0; first + 17 <= models[0].size(); first += 4) {
    for (size_t i = 0; i < models.size(); i += 5) {
      for (size_t j = 0; j < models.size(); j += 3) {
        const std::vector<Point> reference = window_points(models[i], first);
        const std::vector<Point> moving = window_points(models[j], first);
        const double expected = test_support::kabsch_rmsd(reference, moving);
        // The three routes read the same rows one after the other, so they are compared on
        // identical input.
        Rows a(reference), b(moving);
        double closed_form, replaced, with_rotation, U[3][3];
        fast_rmsd(a.get(), b.get(), 17, &closed_form);
        RMSDAndReplace(a.get(), b.get(), 17, &replaced, rotated.data());
        calculate_rotation_rmsd(a.get(), b.get(), 17, U, &with_rotation);
        const std::string pair =
            "window " + std::to_string(first + 1) + ", models " + std::to_string(i) + " and " + std::to_string(j);
        EXPECT_NEAR(closed_form, expected, 1e-5) << pair;
        EXPECT_NEAR(replaced, expected, 1e-5) << pair;
        EXPECT_NEAR(with_rotation, expected, 1e-5) << pair;
        // The rotated copy lies on the reference as closely as the RMSD says.
        double sum = 0.0;
        // The rotated atoms lie flat as x, y, z triples in single precision, hence the wider
        // tolerance of 1e-4 for the sum below.
        for (int k = 0; k < 17; ++k)
          for (int c = 0; c < 3; ++c) sum += std::pow(rotated[3 * k + c] - reference[k][c], 2);
        EXPECT_NEAR(std::sqrt(sum / 17), expected, 1e-4) << pair;
      }
    }
  }
}

TEST(Rmsd, IdenticalWindowsAreAtZeroNeverNaN) {
  for (const auto& ca : models_of("a3y_nmr_32")) {
    for (size_t first = 0; first + 17 <= ca.size(); ++first) {
      const std::vector<Point> window = window_points(ca, first);
      // The RMSD is the root of a difference that vanishes here. Rounding can leave that
      // difference slightly negative, which would give NaN, or near 1e-8, which gives 1e-4.
      const double rmsd = fast(window, window);
      ASSERT_FALSE(std::isnan(rmsd)) << "window " << first + 1;
      ASSERT_LT(rmsd, 1e-4) << "window " << first + 1;
    }
  }
}

TEST(Rmsd, RotatedCopyIsAtZeroAndRotatedBackOntoTheReference) {
  const std::vector<Point> window = window_points(models_of("ubq_xray_46")[3], 30);
  const Rotation turn = rotation({0.3, -1.0, 2.0}, 2.4);
  const std::vector<Point> moving = transformed(turn, window);
  EXPECT_LT(fast(window, moving), 1e-4);

  Rows a(window), b(moving);
  std::vector<float> rotated(3 * 17);
  double rmsd, U[3][3];
  RMSDAndReplace(a.get(), b.get(), 17, &rmsd, rotated.data());
  EXPECT_LT(rmsd, 1e-4);
  for (int k = 0; k < 17; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rotated[3 * k + c], window[k][c], 1e-4);

  // U comes back in double precision, so it can be held to 1e-9 where the float coordinates above
  // allow only 1e-4.
  calculate_rotation_rmsd(a.get(), b.get(), 17, U, &rmsd);
  EXPECT_LT(rmsd, 1e-4);
  // U undoes the turn: U = turn^T.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(U[i][j], turn.m[j][i], 1e-9);
}

TEST(Rmsd, MirrorImageIsNotSuperimposable) {
  const std::vector<Point> window = window_points(models_of("ubq_xray_46")[0], 5);
  std::vector<Point> mirror = window;
  // Flipping one coordinate reverses the handedness. A route that accepted a reflection as a
  // rotation would report nearly 0, and the bound of 0.5 below makes sure that the two answers
  // differ clearly.
  for (Point& p : mirror) p[2] = -p[2];
  const double expected = test_support::kabsch_rmsd(window, mirror);
  EXPECT_GT(expected, 0.5);
  EXPECT_NEAR(fast(window, mirror), expected, 1e-5);
  Rows a(window), b(mirror);
  double rmsd, U[3][3];
  calculate_rotation_rmsd(a.get(), b.get(), 17, U, &rmsd);
  EXPECT_NEAR(rmsd, expected, 1e-5);
}

// A symmetric top: a hexagon about the z axis and two atoms on it, so that two
// eigenvalues of R^T R are equal; compared with a turned and scaled copy of
// itself in many orientations, rounding puts the closed form's cosine argument
// outside [-1, 1] in some of them.
TEST(Rmsd, CosineArgumentBeyondOneByRoundingStillGivesTheRmsd) {
  // The squared coordinates sum to 27 along x and along y but to 2 * 1.7^2 = 5.78 along z, so R^T
  // R has the eigenvalue 729 twice and about 33.4 once at scale 1.
  std::vector<Point> top;
  for (int k = 0; k < 6; ++k) top.push_back({3.0 * std::cos(k * M_PI / 3), 3.0 * std::sin(k * M_PI / 3), 0.0});
  top.push_back({0.0, 0.0, 1.7});
  top.push_back({0.0, 0.0, -1.7});

  int beyond = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const Rotation orientation = rotation({1.0 + trial, 0.5 * trial - 3.0, 2.0}, 0.37 * trial + 0.1);
    const std::vector<Point> reference = transformed(orientation, top);
    const Rotation turn = rotation({-1.0, trial % 7 + 0.5, 1.0}, 0.05 * trial);
    // At scale 1 the exact RMSD is 0. At 1.3 it is 0.3 times the root mean square radius, 0.3 *
    // sqrt(59.78 / 8) or about 0.82, so a nonzero result is covered too.
    for (double scale : {1.0, 1.3}) {
      const std::vector<Point> moving = transformed(turn, reference, scale);
      if (std::fabs(cosine_argument(reference, moving)) > 1.0) ++beyond;
      const double rmsd = fast(reference, moving);
      ASSERT_FALSE(std::isnan(rmsd)) << "trial " << trial << ", scale " << scale;
      EXPECT_NEAR(rmsd, test_support::kabsch_rmsd(reference, moving), 1e-6) << "trial " << trial;
    }
  }
  EXPECT_GT(beyond, 0) << "no orientation exercised an argument outside [-1, 1]";
}

TEST(Rmsd, ThreeEqualEigenvaluesGiveTheRmsd) {
  // An octahedron: R^T R is a multiple of the identity against a turned copy.
  const std::vector<Point> octahedron = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2}, {0, 0, -2}};
  // Each axis has a squared sum of 8, so R^T R is 64 * scale^2 times the identity. Every atom is 2
  // from the origin, which makes the exact RMSD 0 at scale 1 and 1 at scale 0.5.
  for (double scale : {1.0, 0.5}) {
    const std::vector<Point> moving = transformed(rotation({1, 1, 0}, 0.7), octahedron, scale);
    const double rmsd = fast(octahedron, moving);
    ASSERT_FALSE(std::isnan(rmsd));
    EXPECT_NEAR(rmsd, test_support::kabsch_rmsd(octahedron, moving), 1e-6);
  }
}

TEST(Rmsd, RealWindowsClosestToEqualEigenvaluesGiveTheRmsd) {
  // At 21 residues the designed protein's windows come within about 1e-13 of
  // the limit of the cosine argument; every pair must match the reference.
  const auto models = models_of("a3y_nmr_32");
  double closest = 0.0;
  for (size_t first = 0; first + 21 <= models[0].size(); ++first) {
    for (size_t i = 0; i < models.size(); ++i) {
      const std::vector<Point> reference = window_points(models[i], first, 21);
      for (size_t j = i + 1; j < models.size(); ++j) {
        const std::vector<Point> moving = window_points(models[j], first, 21);
        const double argument = std::fabs(cosine_argument(reference, moving));
        // Pairs farther than 1e-9 from the limit are passed over; closest then records how near
        // the remaining ones came, and the check after the loops fails if the data no longer reach
        // 1e-12.
        if (argument < 1.0 - 1e-9) continue;
        closest = std::max(closest, argument);
        EXPECT_NEAR(fast(reference, moving), test_support::kabsch_rmsd(reference, moving), 1e-6)
            << "window " << first + 1 << ", models " << i << " and " << j;
      }
    }
  }
  EXPECT_GT(closest, 1.0 - 1e-12);
}

TEST(Rmsd, ZeroFirstDiagonalElementGivesTheRmsd) {
  // Every reference atom has x = 0, so the first column of R vanishes.
  const std::vector<Point> reference = {{0, 1, 2}, {0, -3, 1}, {0, 2, -2}, {0, 0, -1}};
  const std::vector<Point> moving = {{0.5, 1, 2}, {-0.2, -3, 1.2}, {0.1, 2, -2}, {-0.4, 0, -1.2}};
  const double rmsd = fast(reference, moving);
  ASSERT_FALSE(std::isnan(rmsd));
  EXPECT_NEAR(rmsd, test_support::kabsch_rmsd(reference, moving), 1e-9);
  // Both sets in one plane: R^T R has a zero eigenvalue, which the cubic
  // yields as rounding noise, so its square root limits the accuracy here.
  const std::vector<Point> turned_in_plane = {{0, 2, 1}, {0, 1, -3}, {0, -2, 2}, {0, -1, 0}};
  // Swapping y and z at x = 0 is a half turn about the line y = z, so the exact RMSD is 0 although
  // the swap looks like a reflection within the plane.
  EXPECT_NEAR(fast(reference, turned_in_plane), test_support::kabsch_rmsd(reference, turned_in_plane), 1e-3);
  // A single atom at the origin: R is zero.
  const std::vector<Point> origin = {{0, 0, 0}};
  EXPECT_EQ(fast(origin, origin), 0.0);
}

// With zero atoms there is nothing to average: the result is set to 10000 and the output array
// keeps its three marker values.
TEST(Rmsd, ReplaceWithoutAtomsGivesSentinelAndWritesNothing) {
  Rows a({}), b({});
  float untouched[3] = {1.0f, 2.0f, 3.0f};
  double rmsd = 0.0;
  RMSDAndReplace(a.get(), b.get(), 0, &rmsd, untouched);
  EXPECT_EQ(rmsd, 10000.0);
  EXPECT_EQ(untouched[0], 1.0f);
  EXPECT_EQ(untouched[1], 2.0f);
  EXPECT_EQ(untouched[2], 3.0f);
}

TEST(Jacobi, DiagonalMatrixReturnsAtOnce) {
  double a[3][3] = {{4, 0, 0}, {0, -1, 0}, {0, 0, 2.5}};
  double d[3], v[3][3];
  int n_rot = -1;
  // The eigenvalues keep their places on the diagonal, unsorted, and the vectors are the identity.
  // Starting n_rot at -1 shows that the zero was written.
  EXPECT_EQ(jacobi3(a, d, v, &n_rot), 1);
  EXPECT_EQ(n_rot, 0);
  EXPECT_EQ(d[0], 4.0);
  EXPECT_EQ(d[1], -1.0);
  EXPECT_EQ(d[2], 2.5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i][j], i == j ? 1.0 : 0.0);
}

TEST(Jacobi, EigenpairsOfASymmetricMatrix) {
  const double original[3][3] = {{4, 1, -2}, {1, 3, 0.5}, {-2, 0.5, 1}};
  double a[3][3], d[3], v[3][3];
  // The solver gets a copy, so the products below use the original entries whatever it does to its
  // argument. Column k of v belongs to d[k], and the values sum to the trace 4 + 3 + 1 = 8.
  std::copy(&original[0][0], &original[0][0] + 9, &a[0][0]);
  int n_rot = 0;
  jacobi3(a, d, v, &n_rot);
  EXPECT_GT(n_rot, 0);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      const double product = original[i][0] * v[0][k] + original[i][1] * v[1][k] + original[i][2] * v[2][k];
      EXPECT_NEAR(product, d[k] * v[i][k], 1e-12);
    }
  EXPECT_NEAR(d[0] + d[1] + d[2], 8.0, 1e-12);
}

TEST(Jacobi, SortedEigenpairsPutTheLaterOfEqualValuesFirst) {
  double a[3][3] = {{2, 0, 0}, {0, 5, 0}, {0, 0, 5}};
  double vectors[3][3], values[3];
  diagonalize_symmetric(a, vectors, values);
  EXPECT_EQ(values[0], 5.0);
  EXPECT_EQ(values[1], 5.0);
  EXPECT_EQ(values[2], 2.0);
  // Vectors are columns: the first is the z axis and the second the y axis, both with value 5, and
  // the last is the x axis with value 2.
  const double expected[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(vectors[i][j], expected[i][j]) << i << ", " << j;
}

TEST(JacobiDeathTest, NonConvergenceIsReported) {
  // NaN compares false with any bound, so the off-diagonal elements cannot pass for small and the
  // trials run out.
  double a[3][3] = {{1, NAN, 0}, {NAN, 1, 0}, {0, 0, 1}};
  double d[3], v[3][3];
  int n_rot;
  EXPECT_EXIT(jacobi3(a, d, v, &n_rot), testing::ExitedWithCode(1),
              "^src/rmsd:[0-9]+:jacobi3: did not converge after 50 trials.\n$");
}

TEST(Vectors, DotAndNormalize) {
  double a[3] = {3, 0, 4};
  double b[3] = {1, 2, -1};
  EXPECT_EQ(dot(a, b), -1.0);
  // Works in place on a vector of length 5, so the dot product has to be taken before it.
  normalize(a);
  EXPECT_DOUBLE_EQ(a[0], 0.6);
  EXPECT_DOUBLE_EQ(a[2], 0.8);
}

}  // namespace
