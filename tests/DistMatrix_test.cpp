#include "src/DistMatrix.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/DistRange.hh"
#include "support/ca_coordinates.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

using test_support::Point;
using CoordinateMap = std::map<std::string, std::vector<float>>;

// The 17-residue windows at first (0-based) of a data set's models, keyed by
// file name.
CoordinateMap windows_of(const std::string& set, size_t first, size_t length = 17, size_t max_models = 0) {
  CoordinateMap windows;
  for (const auto& file : test_support::model_files(set)) {
    if (max_models > 0 && windows.size() == max_models) break;
    windows[file.filename().string()] = test_support::centred_window(test_support::read_ca(file), first, length);
  }
  return windows;
}

// Coordinates whose pairwise RMSDs are easy to tell apart: a bent chain
// stretched along x by a factor.
std::vector<float> stretched(float factor) {
  return {-2.0f * factor, 0.5f, 0.0f, 0.0f, -1.0f, 0.3f, 2.0f * factor, 0.5f, -0.3f};
}

TEST(DistMatrix, StructuresFollowKeyOrderNotInsertionOrder) {
  CoordinateMap windows;
  windows["b9"] = stretched(3.0f);
  windows["a"] = stretched(1.0f);
  windows["b10"] = stretched(2.0f);
  DistMatrix matrix(windows, 1.0f);
  ASSERT_EQ(matrix.get_nb_PDBs(), 3u);
  // Byte order: "a" < "b10" < "b9".
  const std::vector<float> expected_order[3] = {stretched(1.0f), stretched(2.0f), stretched(3.0f)};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j)
      EXPECT_NEAR(matrix.ca_rmsd(i, j),
                  test_support::kabsch_rmsd(test_support::to_points(expected_order[i]),
                                            test_support::to_points(expected_order[j])),
                  1e-5)
          << i << ", " << j;
  EXPECT_EQ(matrix.get_all_PDBs_index(), (std::vector<int>{0, 1, 2}));
}

TEST(DistMatrix, FreshMatrixHasEveryPairUndecided) {
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 5), 1.0f);
  EXPECT_EQ(matrix._nb_pairs, 10);
  EXPECT_EQ(matrix._nb_undecided, 10);
  EXPECT_EQ(matrix._undecided_per_structure, std::vector<int>(5, 4));
  EXPECT_EQ(matrix._rows[0], nullptr);
  for (size_t i = 0; i < 5; ++i)
    for (size_t j = i + 1; j < 5; ++j) {
      EXPECT_FALSE(matrix.get(i, j).was_initialized());
      EXPECT_FALSE(matrix.get(i, j)._decided);
    }
}

TEST(DistMatrix, BruteInitMakesEveryPairExactAtTheReferenceRmsd) {
  const CoordinateMap windows = windows_of("ubq_xray_46", 40);
  std::vector<std::vector<Point>> points;
  for (const auto& [name, xyz] : windows) points.push_back(test_support::to_points(xyz));
  DistMatrix matrix(windows, 1.0f);
  matrix.brute_init();
  const size_t n = points.size();
  EXPECT_EQ(matrix._nb_undecided, 0);
  EXPECT_EQ(matrix._nb_ca_rmsd, static_cast<int>(n * (n - 1) / 2));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const DistRange& range = matrix.get(j, i);
      ASSERT_TRUE(range.is_exact());
      ASSERT_TRUE(range._decided);
      EXPECT_NEAR(range._mini, test_support::kabsch_rmsd(points[i], points[j]), 1e-5) << i << ", " << j;
      EXPECT_EQ(&matrix.get(i, j), &range);
    }
}

// Every pair of the shared reference table whose models are at hand, by both
// RMSD methods.
TEST(DistMatrix, BothMethodsReproduceThePublishedReferenceTable) {
  std::ifstream table(test_support::shared_data() / "reference" / "ca_rmsd.tsv");
  ASSERT_TRUE(table);
  std::string line;
  std::getline(table, line);
  int compared = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string set, model_a, model_b;
    size_t first, last;
    double expected;
    fields >> set >> model_a >> model_b >> first >> last >> expected;
    const auto folder = test_support::shared_data() / set / "models";
    if (!std::filesystem::exists(folder)) continue;  // archived sets are not unpacked here
    const size_t length = last - first + 1;
    CoordinateMap windows;
    windows["a"] = test_support::centred_window(test_support::read_ca(folder / model_a), first - 1, length);
    windows["b"] = test_support::centred_window(test_support::read_ca(folder / model_b), first - 1, length);
    for (int method : {0, 1}) {
      DistMatrix matrix(windows, 1.0f);
      matrix._rmsd_method = method;
      EXPECT_NEAR(matrix.ca_rmsd(0, 1), expected, 6e-5) << line << " method " << method;
      EXPECT_NEAR(matrix.ca_rmsd(1, 0), expected, 6e-5) << line << " method " << method;
    }
    ++compared;
  }
  EXPECT_GE(compared, 64);
}

TEST(DistMatrix, PairWithItselfIsTheExactZeroAndCostsNothing) {
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 3), 1.0f);
  EXPECT_EQ(matrix.ca_rmsd(1, 1), 0.0f);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
  EXPECT_EQ(matrix._last_first_index, std::numeric_limits<unsigned long>::max());
  const DistRange& self = matrix.get(2, 2);
  EXPECT_EQ(self._mini, 0.0f);
  EXPECT_EQ(self._maxi, 0.0f);
  EXPECT_TRUE(self._decided);
}

TEST(DistMatrix, SameFirstStructureReloadsOnlyTheSecond) {
  DistMatrix matrix(windows_of("ubq_xray_46", 10, 17, 4), 1.0f);
  const float d01 = matrix.ca_rmsd(0, 1);
  // Spoil the loaded first set: a call with the same first index keeps it.
  const double kept = matrix._first_xyz[0][0];
  matrix._first_xyz[0][0] += 50.0;
  const float d02_with_spoiled_first = matrix.ca_rmsd(0, 2);
  EXPECT_EQ(matrix._first_xyz[0][0], kept + 50.0);
  const float d20 = matrix.ca_rmsd(2, 0);
  EXPECT_NE(d02_with_spoiled_first, d20);
  EXPECT_NEAR(matrix.ca_rmsd(1, 0), d01, 1e-6);
  EXPECT_EQ(matrix._nb_ca_rmsd, 4);
  EXPECT_EQ(matrix._nb_superpositions, 4);
  EXPECT_EQ(matrix._last_first_index, 1u);
}

TEST(DistMatrix, OneStructureHasNoPairsAndIsItsOwnCluster) {
  CoordinateMap windows;
  windows["only"] = stretched(1.0f);
  DistMatrix matrix(windows, 1.0f);
  matrix.brute_init();
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
  EXPECT_EQ(matrix._nb_pairs, 0);
  std::vector<int> cluster;
  std::vector<std::vector<int>> ties;
  matrix.get_biggest_cluster({0}, cluster, ties);
  EXPECT_EQ(cluster, std::vector<int>{0});
  EXPECT_TRUE(ties.empty());
}

// A matrix of n structures whose intervals are set by hand: the listed pairs
// at distance 1, every other pair at 5.
struct Neighbourhood {
  size_t n;
  std::vector<std::pair<int, int>> near_pairs;
};

void fill(DistMatrix& matrix, const Neighbourhood& shape) {
  for (size_t i = 0; i < shape.n; ++i)
    for (size_t j = i + 1; j < shape.n; ++j) matrix.get(i, j) = DistRange(5.0f);
  for (const auto& [a, b] : shape.near_pairs) matrix.get(a, b) = DistRange(1.0f);
}

DistMatrix matrix_of(size_t n, float clustering_distance) {
  CoordinateMap windows;
  for (size_t k = 0; k < n; ++k) windows["s" + std::to_string(k)] = stretched(1.0f + k);
  return DistMatrix(windows, clustering_distance);
}

TEST(DistMatrix, BiggestClusterTieBreaks) {
  struct Case {
    const char* what;
    Neighbourhood shape;
    std::vector<int> candidates;
    std::vector<int> cluster;
  };
  const std::vector<Case> cases = {
      {"nobody near: the first candidate alone", {4, {}}, {0, 1, 2, 3}, {0}},
      {"equal growth in one step: p wins", {2, {{0, 1}}}, {0, 1}, {0, 1}},
      {"equal growth, candidates reversed", {2, {{0, 1}}}, {1, 0}, {1, 0}},
      {"q outgrows p", {4, {{0, 3}, {1, 2}, {1, 3}, {2, 3}}}, {0, 1, 2, 3}, {3, 0, 1, 2}},
      {"first to reach the size wins over a later equal", {6, {{0, 2}, {1, 2}, {3, 4}, {3, 5}}},
       {0, 1, 2, 3, 4, 5}, {2, 0, 1}},
      {"neighbours in candidate order", {5, {{4, 1}, {4, 3}, {4, 0}}}, {4, 3, 1, 0, 2}, {4, 3, 1, 0}},
      {"only candidates count", {5, {{0, 1}, {0, 2}, {3, 4}}}, {1, 3, 4}, {3, 4}},
  };
  for (const Case& c : cases) {
    DistMatrix matrix = matrix_of(c.shape.n, 2.0f);
    fill(matrix, c.shape);
    std::vector<int> cluster{99};
    std::vector<std::vector<int>> ties;
    matrix.get_biggest_cluster(c.candidates, cluster, ties);
    EXPECT_EQ(cluster, c.cluster) << c.what;
  }
}

TEST(DistMatrix, DistanceEqualToTheRadiusIsANeighbourAndOpenPairsAreNot) {
  DistMatrix matrix = matrix_of(3, 1.5f);
  matrix.get(0, 1) = DistRange(1.5f);
  matrix.get(0, 2) = DistRange(std::nextafter(1.5f, 2.0f));
  // {1, 2} keeps the fresh interval [0, ABSOLUTE_MAX].
  std::vector<int> cluster;
  std::vector<std::vector<int>> ties;
  matrix.get_biggest_cluster({0, 1, 2}, cluster, ties);
  EXPECT_EQ(cluster, (std::vector<int>{0, 1}));
  matrix.get_biggest_cluster({1, 2}, cluster, ties);
  EXPECT_EQ(cluster, std::vector<int>{1});
}

TEST(DistMatrix, NoCandidatesGiveAnEmptyCluster) {
  DistMatrix matrix = matrix_of(2, 1.0f);
  std::vector<int> cluster{1};
  std::vector<std::vector<int>> ties;
  matrix.get_biggest_cluster({}, cluster, ties);
  EXPECT_TRUE(cluster.empty());
}

TEST(DistMatrix, ClustersOfRealWindowsAreWithinTheRadiusOfTheirCentre) {
  const CoordinateMap windows = windows_of("ubq_nmr_398", 22, 17, 120);
  DistMatrix matrix(windows, 0.5f);
  matrix.brute_init();
  std::vector<int> remaining = matrix.get_all_PDBs_index();
  size_t previous_size = remaining.size();
  while (!remaining.empty()) {
    std::vector<int> cluster;
    std::vector<std::vector<int>> ties;
    matrix.get_biggest_cluster(remaining, cluster, ties);
    ASSERT_FALSE(cluster.empty());
    ASSERT_LE(cluster.size(), previous_size);
    previous_size = cluster.size();
    // No remaining candidate has more neighbours than the centre.
    for (int candidate : remaining) {
      size_t neighbours = 0;
      for (int other : remaining) neighbours += matrix.get(candidate, other)._maxi <= 0.5f;
      ASSERT_LE(neighbours, cluster.size());
    }
    for (int member : cluster) {
      EXPECT_LE(matrix.get(cluster[0], member)._maxi, 0.5f);
      std::erase(remaining, member);
    }
  }
}

TEST(DistMatrix, CoordinateVectorsOfUnequalOrBrokenLengthAreRefused) {
  struct Case {
    std::vector<float> second;
    const char* message;
  };
  const std::vector<Case> cases = {
      {std::vector<float>(8, 1.0f), "DistMatrix: coordinates of 'b' hold 8 values, not three per atom"},
      {std::vector<float>(6, 1.0f), "DistMatrix: coordinates of 'b' hold 2 atoms, those of 'a' 3"},
  };
  for (const Case& c : cases) {
    CoordinateMap windows;
    windows["a"] = stretched(1.0f);
    windows["b"] = c.second;
    try {
      DistMatrix matrix(windows, 1.0f);
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(DistMatrixDeathTest, EmptyMapStopsThroughTheAssertion) {
  EXPECT_DEATH(DistMatrix(CoordinateMap{}, 1.0f), "src/DistMatrix.*DistMatrix.*Assertion `_nb_PDBs > 0' failed");
}

TEST(DistMatrixDeathTest, EmptyCoordinateVectorStopsThroughTheAssertion) {
  CoordinateMap windows;
  windows["a"] = stretched(1.0f);
  windows["b"] = {};
  EXPECT_DEATH(DistMatrix(windows, 1.0f), "src/SimpPDB.*Assertion `size_xyz > 0' failed");
}

// The first-call flag of get_biggest_cluster and the progress trace's last
// tick are process-wide, so these run in a fresh child process.
class DistMatrixProcessWide : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits with 0 when ties are reported on the first call of the process only.
void check_first_call_ties() {
  DistMatrix matrix = matrix_of(6, 2.0f);
  fill(matrix, {6, {{0, 1}, {2, 3}, {4, 5}}});
  std::vector<int> cluster;
  std::vector<std::vector<int>> ties{{42}};
  matrix.get_biggest_cluster({0, 1, 2, 3, 4, 5}, cluster, ties);
  const std::vector<std::vector<int>> first_ties{{42}, {1, 0}, {2, 3}, {3, 2}, {4, 5}, {5, 4}};
  if (cluster != std::vector<int>{0, 1} || ties != first_ties) {
    std::fprintf(stderr, "first call: wrong cluster or ties (%zu ties)\n", ties.size());
    std::exit(2);
  }
  DistMatrix another = matrix_of(4, 2.0f);
  fill(another, {4, {{0, 1}, {2, 3}}});
  std::vector<std::vector<int>> later_ties;
  another.get_biggest_cluster({0, 1, 2, 3}, cluster, later_ties);
  if (!later_ties.empty()) {
    std::fprintf(stderr, "a later call reported ties\n");
    std::exit(3);
  }
  std::exit(0);
}

// Exits with 0 when two progress steps in one tick write one line, "%ld %d"
// with the ticks since the matrix's start and the open pairs.
void check_progress_trace() {
  FILE* trace = std::tmpfile();
  single->output_progress = true;
  single->progress_file = trace;
  DistMatrix matrix = matrix_of(4, 1.0f);
  // Spend CPU time until the clock has left tick 0, the matrix's start.
  volatile double sink = 0.0;
  while (get_user_plus_system_times() == 0)
    for (int k = 0; k < 100000; ++k) sink = sink + std::sqrt(static_cast<double>(k));
  const long before = get_user_plus_system_times();
  matrix.output_entropy();
  matrix.output_entropy();
  const long after = get_user_plus_system_times();
  std::rewind(trace);
  long tick = -1;
  int undecided = -1;
  if (std::fscanf(trace, "%ld %d\n", &tick, &undecided) != 2 || tick < before || tick > after || undecided != 6) {
    std::fprintf(stderr, "first line: %ld %d\n", tick, undecided);
    std::exit(2);
  }
  const bool second_line = std::fscanf(trace, "%ld %d\n", &tick, &undecided) == 2;
  if (second_line != (after != before)) {
    std::fprintf(stderr, "one line per tick expected\n");
    std::exit(3);
  }
  std::exit(0);
}

TEST_F(DistMatrixProcessWide, OnlyTheFirstCallOfTheProcessReportsTies) {
  EXPECT_EXIT(check_first_call_ties(), testing::ExitedWithCode(0), "");
}

TEST_F(DistMatrixProcessWide, ProgressTraceWritesOneLinePerTick) {
  EXPECT_EXIT(check_progress_trace(), testing::ExitedWithCode(0), "");
}

}  // namespace
