#include "segments/SeedRules.hh"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct StretchCase {
  const char* what;
  std::string letters;
  unsigned long p;
  unsigned long d;
  bool stretched;
  char dominant;
  unsigned long first_after;
  unsigned long last;
};

TEST(SeedRules, StretchFollowsTheWalkingRules) {
  const std::vector<StretchCase> cases = {
      // Both walks tolerate one loop residue: residues 2 to 12.
      {"helix with loops either side", "LLHHHHHHHHHHLLLL", 5, 4, true, 'H', 1, 12},
      // The letter at index p (the seed's second residue) stops the left walk.
      {"first examined letter stops", "LLHHHEHHHHHHLLLL", 5, 4, true, 'H', 5, 12},
      // Two H and two E: the smaller character dominates.
      {"tie goes to E", "LLHHEELLLL", 3, 4, true, 'E', 3, 7},
      // With a loop seed only one loop residue passes each walk.
      {"loop seed", "LLLLLLLL", 3, 2, true, 'L', 3, 5},
      // Everything passes: from residue 1, and the right walk ends at index
      // len - 1 without taking the last residue.
      {"all letters pass", "HHHHHHHHHH", 3, 2, true, 'H', 0, 9},
      // The letter at index p + d stops the right walk: h stays p + d.
      {"right walk stops at once", "HHHHEEEE", 2, 2, true, 'H', 0, 4},
      // A seed ending at the last residue ends there.
      {"seed ends at the last residue", "LLHHHHHH", 5, 4, true, 'H', 1, 8},
      // A seed shorter than its model's rest is cut to the letters there are.
      {"seed past the end", "LLHHH", 4, 4, true, 'H', 1, 5},
      // Index len stops the left walk and the seed keeps no residue.
      {"seed on the last residue", "LLHH", 4, 1, false, 0, 0, 0},
      // p - 1 equal to len: no seed letters.
      {"seed just past the letters", "HHH", 4, 2, false, 0, 0, 0},
      {"model without letters at position 1", "", 1, 3, false, 0, 0, 0},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stretch = stretch_seed(c.letters, c.p, c.d);
    ASSERT_EQ(stretch.has_value(), c.stretched);
    if (!stretch) continue;
    EXPECT_EQ(stretch->dominant, c.dominant);
    EXPECT_EQ(stretch->first_after, c.first_after);
    EXPECT_EQ(stretch->last, c.last);
  }
}

TEST(SeedRules, SeedPastTheLettersIsAnOutOfRangeError) {
  EXPECT_THROW(stretch_seed("", 2, 3), std::out_of_range);
  EXPECT_THROW(stretch_seed("HHH", 5, 1), std::out_of_range);
}

struct PairCase {
  const char* what;
  std::vector<StrandPair> pairs;
  unsigned long first;
  unsigned long last;
  unsigned long residues;
  ResidueRanges before;
  ResidueRanges after;
  int partner_end;
  std::string warnings;
};

TEST(SeedRules, StrandPairsGiveTheTwoStrandRanges) {
  const std::vector<PairCase> cases = {
      {"three pairs", {{10, 30}, {11, 29}, {12, 28}}, 9, 15, 100, {}, {{7, 15}, {25, 33}}, 33, ""},
      {"pairs outside first..last are ignored",
       {{5, 40}, {10, 30}, {11, 29}, {12, 28}, {20, 50}},
       9,
       15,
       100,
       {},
       {{7, 15}, {25, 33}},
       33,
       ""},
      {"seed range clipped at residue 1", {{2, 40}, {3, 39}}, 1, 5, 100, {}, {{1, 6}, {36, 43}}, 43, ""},
      {"partner range clipped at residue 1", {{20, 2}, {21, 1}}, 19, 22, 100, {}, {{1, 5}, {17, 24}}, 5, ""},
      {"both ranges clipped at the last residue", {{60, 66}, {61, 65}}, 59, 62, 68, {}, {{57, 64}, {62, 68}}, 68, ""},
      {"a residue paired twice keeps its first partner",
       {{11, 29}, {11, 31}, {12, 28}},
       10,
       12,
       100,
       {},
       {{8, 15}, {25, 32}},
       32,
       "warning: double beta pairs m1 11 31\n"},
      {"same start: the seed range wins", {{4, 2}}, 3, 5, 100, {}, {{1, 7}}, 5, ""},
      {"earlier entries stay", {{10, 30}}, 9, 15, 100, {{90, 95}}, {{7, 13}, {27, 33}, {90, 95}}, 33, ""},
      {"nothing in first..last empties the ranges", {{40, 60}}, 1, 10, 100, {{90, 95}}, {}, 77, ""},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResidueRanges ranges = c.before;
    int partner_end = 77;
    testing::internal::CaptureStdout();
    record_strand_pairs("m1", c.pairs, c.first, c.last, c.residues, partner_end, ranges);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warnings);
    EXPECT_EQ(ranges, c.after);
    EXPECT_EQ(partner_end, c.partner_end);
  }
}

}  // namespace
