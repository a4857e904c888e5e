/*
 * Checks an RMSD kernel that needs no rotation matrix against a Kabsch reference on windows of 17
 * CA atoms, and on rotated and mirrored copies. The kernel keeps the self product of the first set
 * between calls, so the order of calls matters: a new first set needs the recompute flag on its
 * first call. Small hand-made sets pin down that kept value, and the rest covers the exit on
 * non-convergence and the matrix allocation helpers.
 */
#include "kernels/qcprot.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/ca_coordinates.hh"
#include "support/coordinate_rows.hh"
#include "support/kabsch.hh"

namespace {

using test_support::Point;
using test_support::Rows;

// Uses Rodrigues' formula: p cos + (axis x p) sin + axis (axis . p)(1 - cos). The axis runs
// through the origin, so a centred window stays centred.
std::vector<Point> rotated(const std::vector<Point>& points) {
  // Rotation by 1.1 rad about the unit axis (1, 2, 3) / sqrt(14).
  const double axis[3] = {1.0 / std::sqrt(14.0), 2.0 / std::sqrt(14.0), 3.0 / std::sqrt(14.0)};
  const double c = std::cos(1.1), s = std::sin(1.1);
  std::vector<Point> out;
  for (const Point& p : points) {
    const double along = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
    const double cross[3] = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                             axis[0] * p[1] - axis[1] * p[0]};
    Point q;
    for (int i = 0; i < 3; ++i) q[i] = p[i] * c + cross[i] * s + axis[i] * along * (1.0 - c);
    out.push_back(q);
  }
  return out;
}

// The method compares sets about their centroids, so the window is centred before it reaches the
// kernel.
std::vector<Point> window_points(const std::vector<Point>& ca, size_t first) {
  return test_support::to_points(test_support::centred_window(ca, first, 17));
}

TEST(Qcp, RealWindowsMatchReferenceWithAndWithoutRecomputingTheFirstSet) {
  std::vector<std::vector<Point>> models;
  for (const auto& file : test_support::model_files("a3y_nmr_32")) models.push_back(test_support::read_ca(file));
  ASSERT_EQ(models.size(), 32u);
  // Starts are 0-based and 5 apart while a full window fits: a chain of 40 would give 0, 5, 10, 15
  // and 20, as 25 + 17 exceeds 40.
  for (size_t first = 0; first + 17 <= models[0].size(); first += 5) {
    for (size_t i = 0; i < models.size(); i += 3) {
      Rows reference(window_points(models[i], first));
      for (size_t j = 0; j < models.size(); ++j) {
        if (j == i) continue;
        const std::vector<Point> moving_points = window_points(models[j], first);
        Rows moving(moving_points);
        // The first set's self product is summed on the first pair of the row only.
        const bool recompute_first = j == (i == 0 ? 1 : 0);
        // The flag is true at j = 1 for i = 0, where j = 0 is skipped, and at j = 0 for other
        // rows. Without it the self product of the previous row's reference would be used.
        const double rmsd = rmsd_without_rotation_matrix(reference.get(), moving.get(), 17, recompute_first, i, j);
        EXPECT_NEAR(rmsd, test_support::kabsch_rmsd(window_points(models[i], first), moving_points), 1e-6)
            << "window at " << first + 1 << ", models " << i << " and " << j;
      }
    }
  }
}

TEST(Qcp, RotatedCopyIsAtZeroAndMirrorImageIsNot) {
  const std::vector<Point> ca = test_support::read_ca(test_support::model_files("ubq_xray_46")[0]);
  const std::vector<Point> window = window_points(ca, 20);
  std::vector<Point> mirror = window;
  // Negating one axis changes the hand, which no proper rotation can undo.
  for (Point& p : mirror) p[0] = -p[0];

  Rows reference(window);
  Rows same(window);
  Rows turned(rotated(window));
  Rows mirrored(mirror);
  const double to_itself = rmsd_without_rotation_matrix(reference.get(), same.get(), 17, true, 0, 1);
  EXPECT_FALSE(std::isnan(to_itself));
  // The tolerance is wide because of the square root: an error of 1e-10 in the mean square becomes
  // 1e-5 here.
  EXPECT_NEAR(to_itself, 0.0, 1e-5);
  EXPECT_NEAR(rmsd_without_rotation_matrix(reference.get(), turned.get(), 17, true, 0, 2), 0.0, 1e-5);
  const double to_mirror = rmsd_without_rotation_matrix(reference.get(), mirrored.get(), 17, true, 0, 3);
  EXPECT_GT(to_mirror, 0.5);
  EXPECT_NEAR(to_mirror, test_support::kabsch_rmsd(window, mirror), 1e-6);
}

TEST(Qcp, SelfProductOfTheFirstSetIsKeptUntilRecomputed) {
  Rows small({{1, 0, 0}, {-1, 0, 0}});
  Rows large({{3, 0, 0}, {-3, 0, 0}});
  Rows other({{0, 2, 0}, {0, -2, 0}});
  double A[9];
  EXPECT_DOUBLE_EQ(InnerProduct(A, small.get(), other.get(), 2, true), (2.0 + 8.0) / 2);
  // The large set's own self product is 9 + 9 = 18, yet the 2 kept from the small set still
  // enters, giving 5 and not 13.
  EXPECT_DOUBLE_EQ(InnerProduct(A, large.get(), other.get(), 2, false), (2.0 + 8.0) / 2);
  // The cross terms come from the coordinates passed in, whatever the flag: 3 * 2 + (-3) * (-2) =
  // 12.
  EXPECT_DOUBLE_EQ(A[1], 12.0);  // Sxy of the large set against the other one
  EXPECT_DOUBLE_EQ(InnerProduct(A, large.get(), other.get(), 2, true), (18.0 + 8.0) / 2);
  // No atoms: a recomputed self product is 0, a kept one stays.
  EXPECT_DOUBLE_EQ(InnerProduct(A, large.get(), other.get(), 0, false), 18.0 / 2);
  EXPECT_DOUBLE_EQ(InnerProduct(A, large.get(), other.get(), 0, true), 0.0);
}

// The routine ends the process, so the block runs in a child. The last two arguments, 7 and 9,
// return as the pair in the message.
TEST(QcpDeathTest, NonConvergenceNamesUnitRoutineAndPair) {
  // No atoms and a fresh self product: the first Newton step divides 0 by 0.
  EXPECT_EXIT(
      {
        Rows none({{0, 0, 0}});
        double A[9];
        const double E0 = InnerProduct(A, none.get(), none.get(), 0, true);
        FastCalcRMSD(A, E0, 0, 7, 9);
      },
      testing::ExitedWithCode(1), "^src/qcprot:[0-9]+:FastCalcRMSD: did not converge for 7 9\n$");
}

TEST(MatInit, ZeroFilledRowsOfOneBlockAndDestroyTwiceIsHarmless) {
  double** matrix = MatInit(3, 5);
  for (int r = 0; r < 3; ++r) {
    // Rows are 5 apart in one block, so row 2 starts at element 10.
    EXPECT_EQ(matrix[r], matrix[0] + 5 * r);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(matrix[r][c], 0.0);
  }
  // It takes the address of the pointer so that it can null it, which is what lets the second call
  // find nothing to free.
  MatDestroy(&matrix);
  EXPECT_EQ(matrix, nullptr);
  MatDestroy(&matrix);
  EXPECT_EQ(matrix, nullptr);
}

}  // namespace
