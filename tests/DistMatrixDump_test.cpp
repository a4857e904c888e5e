/*
 * Checks the text that the matrix operations write, plus the lookup of command line options. Most
 * tests build a small DistMatrix, either measured with brute_init or with its intervals set by
 * hand, then run one operation in a child process and compare its whole output with a literal.
 * Because the child has its own copy of the matrix, a test that asks what an operation does to the
 * table has to run it again in the test process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engine/DistMatrix.hh"
#include "support/engine_fixtures.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::scaled_triangles;
using test_support::TempDir;

// A matrix of n dummy structures whose intervals the test sets by hand.
DistMatrix hand_matrix(size_t n, float clustering_distance) {
  std::vector<float> scales(n);
  std::iota(scales.begin(), scales.end(), 1.0f);
  return DistMatrix(scaled_triangles(scales), clustering_distance);
}

// Three structures: {0, 1} exact 0.5, {0, 2} decided by bounds above the
// clustering distance 1, {1, 2} open across it.
void set_three_kinds_of_pairs(DistMatrix& matrix) {
  // get gives access to the stored entry, so assigning to it rewrites the table. The form with
  // three arguments takes the lower bound, the upper bound and the clustering distance that
  // decides the pair: 2 to 3 lies wholly above 1, while 0.25 to 1.75 straddles it.
  matrix.get(0, 1) = DistRange(0.5f);
  matrix.get(0, 2) = DistRange(2.0f, 3.0f, 1.0f);
  matrix.get(1, 2) = DistRange(0.25f, 1.75f, 1.0f);
}

// What an operation writes, run in a child so that printf output is captured.
test_support::RunResult output_of(const std::function<void()>& body) {
  // The folder has to outlive the child, so it is held here until the result is back.
  TempDir dir;
  return test_support::run_in_child(dir.path(), body);
}

// Triangles scaled 1, 2 and 4 are 2/3, 2 and 4/3 apart.
TEST(TxtDump, ListsEveryPairOnceWithBothBounds) {
  DistMatrix matrix(scaled_triangles({1.0f, 2.0f, 4.0f}), 1.0f);
  matrix.brute_init();
  EXPECT_EQ(output_of([&] { matrix.txt_dump(); }).out, "0 1 0.67 0.67\n0 2 2.00 2.00\n1 2 1.33 1.33\n");
}

TEST(CsvDump, TriangleShowsExactValuesOnceAndOpenIntervalsWithBothBounds) {
  // A pair nobody has measured spans 0 to the largest float, which is the long number in the
  // expected text.
  DistMatrix fresh = hand_matrix(2, 1.0f);
  EXPECT_EQ(output_of([&] { fresh.csv_dump(); }).out,
            " ,0,1\n0,0.0,0.00 340282346638528859811704183484516925440.00\n1, ,0.0\n");

  DistMatrix mixed = hand_matrix(3, 1.0f);
  // A cell holds one number only when both bounds agree. {0, 2} is decided, yet still shows 2.00
  // 3.00.
  set_three_kinds_of_pairs(mixed);
  EXPECT_EQ(output_of([&] { mixed.csv_dump(); }).out, " ,0,1,2\n0,0.0,0.50,2.00 3.00\n1, ,0.0,0.25 1.75\n2, , ,0.0\n");
}

TEST(DumpNeighbors, ListsEveryStructureWithItsSureNeighboursItselfIncluded) {
  DistMatrix matrix = hand_matrix(3, 1.0f);
  set_three_kinds_of_pairs(matrix);
  // This closes the open pair: 1 <= 1 counts as near, so 1 and 2 list each other.
  matrix.get(1, 2) = DistRange(0.25f, 1.0f, 1.0f);  // upper bound exactly at the distance
  // Each line gives the structure, its neighbour count and then each neighbour with its upper
  // bound, hence 2(1) for the interval 0.25 to 1. {0, 2} starts at 2 and is left out.
  EXPECT_EQ(output_of([&] { matrix.dump_neighbors(); }).out,
            "0:2 0(0) 1(0.5) \n1:3 0(0.5) 1(0) 2(1) \n2:2 1(1) 2(0) \n");
}

TEST(Snapshot, NumbersFilesAcrossMatricesAndSkipsUnwritableOnes) {
  TempDir dir;
  // A folder in the way of the first file makes it unwritable, even for root.
  std::filesystem::create_directory(dir / "0.data");
  const auto result = test_support::run_in_child(dir.path(), [] {
    // The failed first call still uses up number 0, so the second call writes 1.data. The count
    // outlives a matrix, which is why the other one continues with 2.data.
    DistMatrix first = hand_matrix(3, 1.0f);
    set_three_kinds_of_pairs(first);
    first.output_snapshot();
    first.output_snapshot();
    DistMatrix second = hand_matrix(2, 1.0f);
    second.output_snapshot();
  });
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "0.data"));
  // -1 marks a pair within the distance, 0 one beyond it and 1 one still open, so {0, 2} gives 0
  // and {1, 2} gives 1.
  EXPECT_EQ(test_support::read_file(dir / "1.data"), "-1 -1 0\n-1 -1 1\n0 1 -1\n");
  EXPECT_EQ(test_support::read_file(dir / "2.data"), "-1 1\n1 -1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "3.data"));
}

// Open pairs count by their bound on the side of the clustering distance.
TEST(AverageDistance, StructuresInAscendingOrderOfTheirMeanDistance) {
  // Each sum is divided by the number of other structures, here 2 and not 3: 2.25 / 2 = 1.125.
  DistMatrix matrix = hand_matrix(3, 1.0f);
  set_three_kinds_of_pairs(matrix);
  // Sums: 0 -> 0.5 + 2 = 2.5; 1 -> 0.5 + 1.75 = 2.25; 2 -> 2 + 1.75 = 3.75.
  EXPECT_EQ(output_of([&] { matrix.output_avg_RMSD_to_all(); }).out, "1 1.125\n0 1.25\n2 1.875\n");
}

TEST(SampleAndOutput, WritesMeasuredDistancesWithoutStoringThem) {
  const std::vector<float> scales{1.0f, 2.0f, 4.0f};
  DistMatrix matrix(scaled_triangles(scales), 1.0f);
  const auto result = output_of([&] {
    std::srand(23);
    matrix.sample_and_output(6);
  });
  const auto lines = test_support::split_lines(result.err);
  ASSERT_EQ(lines.size(), 6u);
  for (const std::string& line : lines) {
    // Scales a and b are 2/3 |a - b| apart, so a sampled value can only be 0, 2/3, 4/3 or 2.
    const float d = std::stof(line);
    bool known = d == 0.0f;
    for (const float a : scales)
      for (const float b : scales) known = known || std::fabs(d - std::fabs(a - b) * 2.0f / 3.0f) < 1e-4;
    EXPECT_TRUE(known) << line;
  }
  // The run above happened in the child and could not change this matrix. Sampling again in this
  // process makes the checks below meaningful; the capture keeps its lines out of the test log.
  testing::internal::CaptureStderr();
  matrix.sample_and_output(20);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(matrix.get(0, 1)._decided);
  EXPECT_FALSE(matrix.get(0, 2)._decided);
  EXPECT_FALSE(matrix.get(1, 2)._decided);
}

TEST(OptionLookup, ValueAfterTheFirstExactMatch) {
  std::vector<std::string> words{"prog", "-d", "1.5", "--list", "a.txt", "-d", "2", "-v", "--out"};
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change after this loop.
  for (auto& w : words) argv.push_back(w.data());
  const int argc = static_cast<int>(argv.size());
  // An empty other selects the overloads that take a single name.
  struct Case {
    std::string name, other, value;
    bool present;
  };
  // A value is taken even if it looks like an option: -v yields --out. An absent name and a name
  // in last place both yield an empty value, and only contains tells them apart.
  for (const Case& c : {Case{"-d", "", "1.5", true}, Case{"--list", "", "a.txt", true},
                        Case{"--out", "", "", true},  // last element: no value
                        Case{"-", "", "", false},     // no prefix match
                        Case{"-dd", "", "", false}, Case{"--missing", "-v", "--out", true},
                        Case{"-v", "-d", "--out", true},  // the first name wins
                        Case{"--x", "--y", "", false}}) {
    SCOPED_TRACE(c.name + " " + c.other);
    if (c.other.empty()) {
      EXPECT_EQ(get_option(argc, argv.data(), c.name), c.value);
      EXPECT_EQ(contains(argc, argv.data(), c.name), c.present);
    } else {
      EXPECT_EQ(get_option(argc, argv.data(), c.name, c.other), c.value);
      EXPECT_EQ(contains(argc, argv.data(), c.name, c.other), c.present);
    }
  }
  // The search starts at argv[0], so the program name is found too.
  EXPECT_TRUE(contains(argc, argv.data(), "prog"));
}

}  // namespace
