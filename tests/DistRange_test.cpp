/*
 * Pins down DistRange, an interval with a lower and an upper bound on a distance, by reading its
 * fields, its free functions and its printed text. Most tests build ranges from two bounds and a
 * threshold, then compare the decision, the width or a combined interval with values worked out by
 * hand. The last two run in a child process, because their subject is printed output or the end of
 * the process itself.
 */
#include "engine/DistRange.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

const float max_float = DistRange::ABSOLUTE_MAX();

TEST(DistRange, ConstructorsAndDecision) {
  const DistRange fresh;
  EXPECT_EQ(fresh._mini, 0.0f);
  EXPECT_EQ(fresh._maxi, 3.40282347e38f);
  EXPECT_FALSE(fresh._decided);
  EXPECT_FALSE(fresh.was_initialized());

  const DistRange exact(1.25f);
  EXPECT_TRUE(exact.is_exact());
  EXPECT_TRUE(exact._decided);
  EXPECT_TRUE(exact.was_initialized());

  struct Case {
    float mini, maxi, t;
    bool decided;
  };
  // A range is decided when mini > t or maxi <= t, so equality counts on the upper side only.
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, true},   // upper bound within the distance
      {1.0f, 2.0f, 1.0f, false},  // lower bound at the distance is not above it
      {1.5f, 2.0f, 1.0f, true},   // surely farther
      {0.0f, 0.5f, 1.0f, true},   // surely nearer
      {0.5f, 1.5f, 1.0f, false},  // across
      {0.0f, max_float, 1.0f, false},
  };
  for (const Case& c : cases) {
    const DistRange range(c.mini, c.maxi, c.t);
    EXPECT_EQ(range._decided, c.decided) << c.mini << " " << c.maxi << " " << c.t;
    EXPECT_EQ(range.is_exact(), c.mini == c.maxi);
  }
  EXPECT_TRUE(DistRange(0.0f, 1.0f, 2.0f).was_initialized());
}

TEST(DistRange, EntropyIsTheWidthCappedAt100) {
  EXPECT_EQ(DistRange().get_entropy(), 100.0f);
  EXPECT_EQ(DistRange(1.0f, 2.5f, 1.0f).get_entropy(), 1.5f);
  EXPECT_EQ(DistRange(0.0f, 150.0f, 1.0f).get_entropy(), 100.0f);
  // NaN fails every ordered comparison, so a cap tested as "width > 100" would let it through.
  DistRange not_a_number;
  not_a_number._maxi = NAN;
  EXPECT_EQ(not_a_number.get_entropy(), 100.0f);
}

TEST(DistRange, SharperMeansStrictlyNarrower) {
  // The widths are 1, 4 and 1; a tie is not sharper, wherever the two intervals lie.
  const DistRange narrow(1.0f, 2.0f, 0.5f), wide(0.0f, 4.0f, 0.5f), same_width(3.0f, 4.0f, 0.5f);
  EXPECT_TRUE(is_sharper(narrow, wide));
  EXPECT_FALSE(is_sharper(wide, narrow));
  EXPECT_FALSE(is_sharper(narrow, same_width));
}

TEST(DistRange, TriangleIntervalOfTwoIntervals) {
  struct Case {
    DistRange r1, r2;
    float mini, maxi;
  };
  // For [5, 6] and [1, 2] the gap is 5 - 2 = 3 and the sum of the upper bounds 6 + 2 = 8, in
  // either argument order. Overlapping intervals have no gap, so the lower bound stops at 0.
  const Case cases[] = {
      {DistRange(5.0f, 6.0f, 1.0f), DistRange(1.0f, 2.0f, 1.0f), 3.0f, 8.0f},
      {DistRange(1.0f, 2.0f, 1.0f), DistRange(5.0f, 6.0f, 1.0f), 3.0f, 8.0f},
      {DistRange(1.0f, 2.0f, 1.0f), DistRange(1.0f, 2.0f, 1.0f), 0.0f, 4.0f},
      {DistRange(0.5f), DistRange(0.25f), 0.25f, 0.75f},
  };
  for (const Case& c : cases) {
    const DistRange range = minus_min_lim_plus_max_lim(c.r1, c.r2, 1.0f);
    EXPECT_EQ(range._mini, c.mini);
    EXPECT_EQ(range._maxi, c.maxi);
    EXPECT_EQ(range._decided, c.mini > 1.0f || c.maxi <= 1.0f);
  }
}

TEST(DistRange, WritesBothBoundsWithoutLineEnd) {
  std::ostringstream out;
  out << DistRange(0.5f, 1.75f, 1.0f);
  EXPECT_EQ(out.str(), "0.5 1.75");
}

TEST(DistRange, CheckAgainstWarnsOnlyWhenTheTrueDistanceIsOutside) {
  test_support::TempDir dir;
  const auto result = test_support::run_in_child(dir.path(), [] {
    const DistRange range(1.0f, 2.0f, 1.5f);
    range.check_against(1.5f);
    range.check_against(0.5f);
    range.check_against(2.5f);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "_mini > real: 1 0.5\n_maxi < real: 2 2.5\n");
}

TEST(DistRange, CrossedBoundsStopWithTheIllegalRangeMessage) {
  test_support::TempDir dir;
  // The temporary exists only to run the constructor's check.
  const auto result = test_support::run_in_child(dir.path(), [] { DistRange(5.0f, 3.0f, 1.0f); });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "error: illegal range with [5.00,3.00]\n");
}

}  // namespace
