/*
 * Fixes the exact text that Score prints and the way its division treats titles. Scores are built
 * from title and value pairs, printed to a string stream or, for show, to the standard output of a
 * child process, and compared as whole strings or maps.
 */
#include "profiles/Score.hh"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using Scores = std::map<std::string, float>;
using test_support::run_in_child;

// The map hands over the titles in sorted order, so the order in which a test lists them has no
// effect.
Score record(const Scores& values) {
  Score score;
  for (const auto& [title, value] : values) score.append(title, value);
  return score;
}

TEST(ScorePrinting, ShowWritesEveryTitleWithoutLineEnd) {
  test_support::TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    record({{"AP_RDS", 2.0f}, {"AP_STD", 0.25f}}).show();
    Score().show();
  });
  EXPECT_EQ(result.out, " AP_RDS: 2  AP_STD: 0.25 ");
}

// The empty Score adds nothing, not even a line end: the single line expected is that of the first
// call.
TEST(ScorePrinting, TitleLine) {
  std::ostringstream out;
  record({{"AP_STD", 1.0f}, {"AP_RDS", 2.0f}}).write_score_title(out);
  Score().write_score_title(out);
  EXPECT_EQ(out.str(), "AP_RDS, AP_STD, \n");
}

TEST(ScorePrinting, ValueLineForEachSelection) {
  // Each value takes seven characters with two decimals. 1234.567 becomes 1234.57 and fills its
  // field, so it follows 12.50 without a blank.
  const Score score = record({{"AP_RDS", 1.234f}, {"AP_STD", -0.5f}, {"FRAGMENT_RMSD", 12.5f}, {"Z", 1234.567f}});
  // A single title brings FRAGMENT_RMSD along, but only once if that is the title asked for; an
  // absent title leaves FRAGMENT_RMSD alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "   1.23  -0.50  12.501234.57\n"},
      {"all", "   1.23  -0.50  12.501234.57\n"},
      {"ALL", "   1.23  -0.50  12.501234.57\n"},
      {"AP_STD", "  -0.50  12.50\n"},
      {"FRAGMENT_RMSD", "  12.50\n"},
      {"absent", "  12.50\n"},
  };
  for (const auto& [which, expected] : cases) {
    std::ostringstream out;
    score.write_rsd_scores(out, which);
    EXPECT_EQ(out.str(), expected) << which;
  }
  std::ostringstream empty;
  Score().write_rsd_scores(empty, "");
  EXPECT_EQ(empty.str(), "");

  // The stream's own format is left as it was.
  std::ostringstream out;
  score.write_rsd_scores(out, "AP_RDS");
  // With two fixed decimals still in force, 0.125 would lose its last digit.
  out << 0.125f;
  EXPECT_EQ(out.str(), "   1.23  12.50\n0.125");
}

TEST(ScoreDivision, DividesTheSlidingTitlesAndEntersAbsentOnes) {
  Score score("AP_RDS", 2.0f);
  score /= 4.0f;
  EXPECT_EQ(score.get_scores(),
            (Scores{{"AP_RDS", 2.0f}, {"SLIDING_MEAN_AP_RDS", 0.0f}, {"SLIDING_MEAN_AP_STD", 0.0f}}));

  // Only the sliding sums are divided, 6 / 4 = 1.5 and 3 / 4 = 0.75; AP_RDS stays at 2.
  Score sums = record({{"SLIDING_MEAN_AP_RDS", 6.0f}, {"SLIDING_MEAN_AP_STD", 3.0f}, {"AP_RDS", 2.0f}});
  sums /= 4.0f;
  EXPECT_EQ(sums.get_scores(),
            (Scores{{"AP_RDS", 2.0f}, {"SLIDING_MEAN_AP_RDS", 1.5f}, {"SLIDING_MEAN_AP_STD", 0.75f}}));

  Score normalized = record({{"NORMALIZED_SLIDING_MEAN_AP_RDS", 1.0f}, {"SLIDING_MEAN_AP_RDS", 6.0f}});
  // The switch moves the division to the normalized titles: 1 / 2 = 0.5, while the plain sliding
  // mean keeps its 6.
  normalized.set_sliding_after_normalization(true);
  normalized /= 2.0f;
  EXPECT_EQ(normalized.get_scores(), (Scores{{"NORMALIZED_SLIDING_MEAN_AP_RDS", 0.5f},
                                             {"NORMALIZED_SLIDING_MEAN_AP_STD", 0.0f},
                                             {"SLIDING_MEAN_AP_RDS", 6.0f}}));
}

}  // namespace
