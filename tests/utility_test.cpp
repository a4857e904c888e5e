/*
 * Checks two utility helpers in isolation: a two-dimensional array addressed from 1 with bounds
 * checks, and a fixed-point formatter held to the output of snprintf.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "utility/Array2D.hh"
#include "utility/fmt.hh"

namespace {

TEST(Array2D, IsIndexedFromOneAndResizedByDimension) {
  utility::Array2D<float> array(2, 3, 0.5f);
  EXPECT_EQ(array.size1(), 2u);
  EXPECT_EQ(array.size2(), 3u);
  EXPECT_EQ(array(2, 3), 0.5f);
  array(1, 3) = 7.0f;
  array(2, 1) = 8.0f;
  EXPECT_EQ(array(1, 3), 7.0f);
  EXPECT_EQ(array(2, 1), 8.0f);
  EXPECT_EQ(array(1, 1), 0.5f);
  for (const auto& [row, column] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 4}})
    EXPECT_THROW(array(row, column), std::out_of_range) << row << " " << column;

  // Changing the dimensions refills the array: the 7 stored at (1, 3) is gone and reads -1
  // afterwards.
  array.dimension(4, 4, -1.0f);
  EXPECT_EQ(array.size1(), 4u);
  EXPECT_EQ(array(1, 3), -1.0f);
  EXPECT_EQ(array(4, 4), -1.0f);
  EXPECT_THROW(utility::Array2D<float>()(1, 1), std::out_of_range);
}

TEST(Fmt, WritesFixedPointRightAlignedAsPrintfDoes) {
  struct Case {
    int width, decimals;
    double value;
  };
  // The values include the awkward cases: text wider than its field, a negative that rounds to
  // zero, the exact ties 2.5 and 3.5, and -179.9996, which rounds up to -180.000.
  for (const Case& c :
       {Case{8, 3, 3.14159}, Case{8, 3, -3.14159}, Case{6, 2, 1.0}, Case{3, 3, 123.4567}, Case{0, 3, -0.0004},
        Case{5, 0, 2.5}, Case{5, 0, 3.5}, Case{9, 3, -179.9996}, Case{12, 1, 1e6}}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%*.*f", c.width, c.decimals, c.value);
    EXPECT_EQ(utility::fmt::F(c.width, c.decimals, c.value), expected) << c.width << " " << c.decimals;
  }
  EXPECT_EQ(utility::fmt::F(8, 3, 3.14159), "   3.142");
  EXPECT_EQ(utility::fmt::F(3, 3, 123.4567), "123.457");
  EXPECT_THROW(utility::fmt::F(-1, 2, 1.0), std::invalid_argument);
}

}  // namespace
