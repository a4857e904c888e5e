/*
 * Checks the pairwise distance matrix against an independent RMSD and, for its bounding engine,
 * against a matrix in which each pair was measured. Helpers turn model files or small made-up
 * chains into coordinate maps, a matrix is built from such a map, and the tests read and write its
 * fields directly to follow intervals and counters. Engine runs are compared with the brute-force
 * distances and clusters of the same coordinates. Options, the random generator and some first-use
 * behaviour belong to the whole process, so tests that depend on them mostly run in a child
 * process and report back through exit status, standard output and standard error.
 */
#include "engine/DistMatrix.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DistRange.hh"
#include "support/ca_coordinates.hh"
#include "support/engine_fixtures.hh"
#include "support/in_child.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

using test_support::Point;
using CoordinateMap = std::map<std::string, std::vector<float>>;

// The 17-residue windows at first (0-based) of a data set's models, keyed by
// file name.
CoordinateMap windows_of(const std::string& set, size_t first, size_t length = 17, size_t max_models = 0) {
  // A max_models of 0 means no limit. Otherwise the loop stops before reading a further file, so a
  // limit of 5 opens at most five models.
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
  // Three atoms stored as x, y, z in turn. The x, y and z values each sum to zero for any factor
  // (for y: 0.5 - 1.0 + 0.5), so the chain is already centred on the origin as the model windows
  // are.
  return {-2.0f * factor, 0.5f, 0.0f, 0.0f, -1.0f, 0.3f, 2.0f * factor, 0.5f, -0.3f};
}

TEST(DistMatrix, StructuresFollowKeyOrderNotInsertionOrder) {
  // The factors are chosen so that factor 1, 2, 3 is also the expected index 0, 1, 2, while the
  // insertion order is 3, 1, 2. A numeric reading of the names would swap "b9" and "b10" and show
  // up as wrong distances.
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
  // Five structures give 5 * 4 / 2 = 10 pairs, and each structure takes part in 4 of them. The
  // per-structure counts therefore add up to twice the pair count.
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
      // The indices are deliberately reversed here. The address comparison below then proves that
      // both orders reach one shared interval, so a write through (i, j) is seen through (j, i).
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
  // The first line holds the column titles and must be dropped, or its words would be parsed as a
  // data row.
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
    // The table counts residues from 1 and includes both ends, while centred_window takes a
    // 0-based start and a length. Residues 23 to 39 become start 22 and length 39 - 23 + 1 = 17.
    const size_t length = last - first + 1;
    CoordinateMap windows;
    windows["a"] = test_support::centred_window(test_support::read_ca(folder / model_a), first - 1, length);
    windows["b"] = test_support::centred_window(test_support::read_ca(folder / model_b), first - 1, length);
    // Each method gets a new matrix, so no structure loaded for the first method can be reused by
    // the second. Both argument orders are tried because the two structures play different roles
    // in the calculation.
    for (int method : {0, 1}) {
      DistMatrix matrix(windows, 1.0f);
      matrix._rmsd_method = method;
      EXPECT_NEAR(matrix.ca_rmsd(0, 1), expected, 6e-5) << line << " method " << method;
      EXPECT_NEAR(matrix.ca_rmsd(1, 0), expected, 6e-5) << line << " method " << method;
    }
    ++compared;
  }
  // Rows of absent sets are skipped above, so without this minimum the test would pass even if no
  // row at all had been compared.
  EXPECT_GE(compared, 64);
}

TEST(DistMatrix, PairWithItselfIsTheExactZeroAndCostsNothing) {
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 3), 1.0f);
  EXPECT_EQ(matrix.ca_rmsd(1, 1), 0.0f);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
  // The largest unsigned long marks that no first structure has been loaded yet. Finding it here
  // shows that the self pair returned before any coordinates were touched.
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
  // The shift stays in place only if the next call skips reloading structure 0, which is what the
  // check after that call looks for. It also distorts the distance that call returns.
  matrix._first_xyz[0][0] += 50.0;
  const float d02_with_spoiled_first = matrix.ca_rmsd(0, 2);
  EXPECT_EQ(matrix._first_xyz[0][0], kept + 50.0);
  // Structure 2 is now the first index, so the spoiled set is replaced and this distance is the
  // true one. The inequality below shows that the earlier call really worked on the spoiled
  // coordinates.
  const float d20 = matrix.ca_rmsd(2, 0);
  EXPECT_NE(d02_with_spoiled_first, d20);
  EXPECT_NEAR(matrix.ca_rmsd(1, 0), d01, 1e-6);
  // The four calls were (0, 1), (0, 2), (2, 0) and (1, 0). Reusing the loaded first structure
  // saves the loading, not the superposition, so both counters reach 4.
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
  // The near pairs may be given in either index order, as the matrix keeps one interval per pair.
  size_t n;
  std::vector<std::pair<int, int>> near_pairs;
};

void fill(DistMatrix& matrix, const Neighbourhood& shape) {
  // The far distance goes in first and the near pairs then overwrite it, so the two loops cannot
  // be swapped. Assigning through the returned reference changes the interval alone: the matrix's
  // counts of open pairs stay as they were.
  for (size_t i = 0; i < shape.n; ++i)
    for (size_t j = i + 1; j < shape.n; ++j) matrix.get(i, j) = DistRange(5.0f);
  for (const auto& [a, b] : shape.near_pairs) matrix.get(a, b) = DistRange(1.0f);
}

DistMatrix matrix_of(size_t n, float clustering_distance) {
  CoordinateMap windows;
  // Names sort by bytes, so index k belongs to "s" plus k only while n is at most 10. With eleven
  // structures "s10" would land between "s1" and "s2" and the hand-set pairs would refer to other
  // chains.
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
  // The first member of an expected cluster is its centre and the others follow in candidate
  // order. In "q outgrows p" structure 3 is near 0, 1 and 2 and so reaches size 4, while 1 and 2
  // reach 3. In the tie after it, 2 with {0, 1} and 3 with {4, 5} both reach size 3, and 2 wins
  // because it comes earlier. In the last case structure 0 is no candidate, which leaves 1 alone
  // and makes {3, 4} the largest.
  const std::vector<Case> cases = {
      {"nobody near: the first candidate alone", {4, {}}, {0, 1, 2, 3}, {0}},
      {"equal growth in one step: p wins", {2, {{0, 1}}}, {0, 1}, {0, 1}},
      {"equal growth, candidates reversed", {2, {{0, 1}}}, {1, 0}, {1, 0}},
      {"q outgrows p", {4, {{0, 3}, {1, 2}, {1, 3}, {2, 3}}}, {0, 1, 2, 3}, {3, 0, 1, 2}},
      {"first to reach the size wins over a later equal",
       {6, {{0, 2}, {1, 2}, {3, 4}, {3, 5}}},
       {0, 1, 2, 3, 4, 5},
       {2, 0, 1}},
      {"neighbours in candidate order", {5, {{4, 1}, {4, 3}, {4, 0}}}, {4, 3, 1, 0, 2}, {4, 3, 1, 0}},
      {"only candidates count", {5, {{0, 1}, {0, 2}, {3, 4}}}, {1, 3, 4}, {3, 4}},
  };
  for (const Case& c : cases) {
    // A radius of 2 lies between the two distances fill uses, so pairs at 1 are neighbours and
    // pairs at 5 are not.
    DistMatrix matrix = matrix_of(c.shape.n, 2.0f);
    fill(matrix, c.shape);
    // The 99 is no valid index here. It must be gone afterwards, which shows that the output
    // vector is replaced and not appended to.
    std::vector<int> cluster{99};
    std::vector<std::vector<int>> ties;
    matrix.get_biggest_cluster(c.candidates, cluster, ties);
    EXPECT_EQ(cluster, c.cluster) << c.what;
  }
}

TEST(DistMatrix, DistanceEqualToTheRadiusIsANeighbourAndOpenPairsAreNot) {
  DistMatrix matrix = matrix_of(3, 1.5f);
  matrix.get(0, 1) = DistRange(1.5f);
  // This is the smallest float above the radius, so the pair misses it by a single rounding step.
  // Together with the pair at exactly 1.5 it pins the comparison to "less than or equal".
  matrix.get(0, 2) = DistRange(std::nextafter(1.5f, 2.0f));
  // {1, 2} keeps the fresh interval [0, ABSOLUTE_MAX].
  std::vector<int> cluster;
  std::vector<std::vector<int>> ties;
  matrix.get_biggest_cluster({0, 1, 2}, cluster, ties);
  EXPECT_EQ(cluster, (std::vector<int>{0, 1}));
  // Without structure 0 the only pair left is the open one, whose upper end is far above 1.5. Both
  // candidates then stand alone and the first of them is returned.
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
  // Removing candidates can only take neighbours away from those that remain, so cluster sizes may
  // stay equal or fall from one round to the next, but not grow.
  size_t previous_size = remaining.size();
  while (!remaining.empty()) {
    std::vector<int> cluster;
    std::vector<std::vector<int>> ties;
    matrix.get_biggest_cluster(remaining, cluster, ties);
    // An empty cluster would erase nothing and leave the loop running for ever, so the test has to
    // stop here.
    ASSERT_FALSE(cluster.empty());
    ASSERT_LE(cluster.size(), previous_size);
    previous_size = cluster.size();
    // No remaining candidate has more neighbours than the centre.
    for (int candidate : remaining) {
      size_t neighbours = 0;
      // The candidate itself is among the others and its distance to itself is zero, so it counts
      // as its own neighbour. The cluster size includes the centre in the same way, which makes
      // the two numbers comparable.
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
  // Structure 'a' holds 9 values, that is 3 atoms. Eight values are not divisible by three, and
  // six make 2 whole atoms, which is well formed but does not match 'a'. The two messages tell
  // these cases apart.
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
  // The pattern matches the text that assert prints, so the death tests on assertions need a build
  // without NDEBUG.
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
  // In this style the test binary is started again for the child. Static flags are then in their
  // initial state there, even when earlier tests in this process have already used them up.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits with 0 when ties are reported on the first call of the process only.
void check_first_call_ties() {
  DistMatrix matrix = matrix_of(6, 2.0f);
  fill(matrix, {6, {{0, 1}, {2, 3}, {4, 5}}});
  std::vector<int> cluster;
  // The entry {42} stands for earlier content. Ties are appended after it, unlike the cluster
  // itself, which is overwritten.
  std::vector<std::vector<int>> ties{{42}};
  matrix.get_biggest_cluster({0, 1, 2, 3, 4, 5}, cluster, ties);
  // All six structures reach size 2. Structure 0 wins as the first, and the other five clusters
  // are listed with their own centre in front, so the winning pair also appears once as {1, 0}.
  const std::vector<std::vector<int>> first_ties{{42}, {1, 0}, {2, 3}, {3, 2}, {4, 5}, {5, 4}};
  if (cluster != std::vector<int>{0, 1} || ties != first_ties) {
    std::fprintf(stderr, "first call: wrong cluster or ties (%zu ties)\n", ties.size());
    std::exit(2);
  }
  // This shape has equal clusters as well and would produce ties if it came first. An empty list
  // therefore shows that the call count matters, not the shape or the matrix object.
  DistMatrix another = matrix_of(4, 2.0f);
  fill(another, {4, {{0, 1}, {2, 3}}});
  std::vector<std::vector<int>> later_ties;
  another.get_biggest_cluster({0, 1, 2, 3}, cluster, later_ties);
  if (!later_ties.empty()) {
    std::fprintf(stderr, "a later call reported ties\n");
    std::exit(3);
  }
  // EXPECT_EXIT needs the statement to end the process. Returning normally would count as a
  // failure.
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
  // The tick must lie between the two readings taken around the calls, and four structures without
  // any measurement leave 4 * 3 / 2 = 6 open pairs. If nothing could be read, the starting values
  // of -1 appear in the message.
  if (std::fscanf(trace, "%ld %d\n", &tick, &undecided) != 2 || tick < before || tick > after || undecided != 6) {
    std::fprintf(stderr, "first line: %ld %d\n", tick, undecided);
    std::exit(2);
  }
  // When both clock readings agree, the two calls fell into the same tick and the second one must
  // not have written a line.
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

// The exact clustering engine.

// Brute-force distances of an ensemble, the yardstick of the engine.
struct Yardstick {
  // The table is full and symmetric with a zero diagonal, so it can be indexed in either order.
  size_t n;
  std::vector<std::vector<float>> distance;
};

Yardstick brute_distances(const CoordinateMap& coordinates) {
  // The clustering distance given here has no influence on the result, since brute_init measures
  // each pair anyway. One yardstick therefore serves all the distances tried on an ensemble.
  DistMatrix matrix(coordinates, 1.0f);
  matrix.brute_init();
  Yardstick yardstick{matrix.get_nb_PDBs(), {}};
  yardstick.distance.assign(yardstick.n, std::vector<float>(yardstick.n, 0.0f));
  // After brute_init both ends of each interval coincide, so the lower end is the distance itself.
  for (size_t i = 0; i < yardstick.n; ++i)
    for (size_t j = 0; j < yardstick.n; ++j) yardstick.distance[i][j] = matrix.get(i, j)._mini;
  return yardstick;
}

// The clusters get_biggest_cluster takes one after the other.
std::vector<std::vector<int>> clusters_of(DistMatrix& matrix) {
  // Each round removes at least the centre, so the loop ends. Callers compare the whole result,
  // which means that the order of the clusters, the centre of each and the order of its members
  // all have to agree.
  std::vector<std::vector<int>> clusters;
  std::vector<int> remaining = matrix.get_all_PDBs_index();
  while (!remaining.empty()) {
    std::vector<int> cluster;
    std::vector<std::vector<int>> ties;
    matrix.get_biggest_cluster(remaining, cluster, ties);
    for (int member : cluster) std::erase(remaining, member);
    clusters.push_back(cluster);
  }
  return clusters;
}

// Differences from what measuring every pair says, one line each: a pair left
// open, decided on the wrong side, or an interval that misses the distance.
// Pairs outside every_pair_decided may stay at the untouched interval if they
// are not neighbours.
std::string differences(DistMatrix& matrix, const Yardstick& yardstick, bool every_pair_decided) {
  // An empty string means full agreement. The tests send the result to the child's standard error
  // and require that to stay empty, so each line written here turns into a failure.
  const float t = matrix._clustering_distance;
  std::ostringstream out;
  for (size_t i = 0; i < yardstick.n; ++i) {
    for (size_t j = i + 1; j < yardstick.n; ++j) {
      const DistRange& range = matrix.get(i, j);
      const float d = yardstick.distance[i][j];
      std::ostringstream pair;
      pair << "pair " << i << " " << j << " at " << d << " has [" << range << "] ";
      // An untouched interval is accepted only for a pair farther apart than t, because its upper
      // end would keep a real neighbour out of the clusters. The continue skips the checks below,
      // which such a pair could not pass.
      if (!range.was_initialized() && !every_pair_decided) {
        if (d <= t) out << pair.str() << "untouched but neighbours\n";
        continue;
      }
      if (!range._decided)
        out << pair.str() << "undecided\n";
      else if ((range._maxi <= t) != (d <= t))
        out << pair.str() << "on the wrong side\n";
      // An exact interval must equal the measured distance, while any other only has to contain
      // it, both with 1e-5 of slack for float rounding. For d = 0.4 the interval [0.3, 0.9] passes
      // and [0.5, 0.9] is reported.
      if (range.is_exact() ? std::fabs(range._mini - d) > 1e-5f : range._mini > d + 1e-5f || range._maxi < d - 1e-5f)
        out << pair.str() << "misses the distance\n";
    }
  }
  // The counter is kept apart from the intervals, so it can drift even when each interval is
  // right. It can only be expected to be zero when no pair may stay open.
  if (every_pair_decided && matrix._nb_undecided != 0) out << "counted " << matrix._nb_undecided << " open pairs\n";
  return out.str();
}

struct EngineOptions {
  const char* what;
  bool auto_switch_to_brute;
  bool fix_ranges_before_brute;
  bool no_lower_bound;
  bool no_upper_bound;
};

// The flags follow the field order of EngineOptions. SmartInitWithSets picks rows 0, 4 and 5 by
// index, so a row inserted before them changes what that test covers.
const EngineOptions engine_options[] = {
    {"references only", false, false, false, false},
    {"references only, no superposition", false, false, false, true},
    {"switch", true, false, false, false},
    {"switch after range fixing", true, true, false, false},
    {"switch without lower bound", true, false, true, false},
    {"switch without upper bound", true, false, false, true},
    {"switch measuring everything", true, true, true, true},
};

// The options live in one object per process and nothing here restores them. Call this inside the
// body of a child, as the tests below do, or the settings leak into later tests.
void set_options(const EngineOptions& options, int strategy) {
  Single& engine = Single::instance();
  engine.strategy = strategy;
  engine.auto_switch_to_brute = options.auto_switch_to_brute;
  engine.fix_ranges_before_brute = options.fix_ranges_before_brute;
  engine.no_lower_bound = options.no_lower_bound;
  engine.no_upper_bound = options.no_upper_bound;
}

// Makes the first rate evaluation find measuring the more productive way, so
// that the switch comes right after the first reference, whatever the clock.
void force_switch_at_first_evaluation(DistMatrix& matrix) {
  // Call this after the matrix is built and before smart_init. The count of 1 << 30 pairs in one
  // unit of time outweighs any real rate, and it still fits a 32-bit int with as much room again
  // for later additions.
  matrix._comparison_time = 1;
  matrix._propagation_time = 1;
  matrix._nb_measured = 1 << 30;
}

// The distances run from small to large for each set, so that the same coordinates are tried with
// few neighbours as well as with many.
struct Ensemble {
  const char* what;
  CoordinateMap coordinates;
  std::vector<float> distances;
};

CoordinateMap whole_models(const std::string& set, size_t max_models = 0) {
  CoordinateMap models;
  for (const auto& file : test_support::model_files(set)) {
    if (max_models > 0 && models.size() == max_models) break;
    // The window starts at 0 and spans the whole chain, so its length comes from each file. All
    // models of a set need the same number of atoms, since the matrix refuses maps with unequal
    // counts.
    const std::vector<Point> ca = test_support::read_ca(file);
    models[file.filename().string()] = test_support::centred_window(ca, 0, ca.size());
  }
  return models;
}

const std::vector<Ensemble>& ensembles() {
  // The files are read once, on the first call, and both parameterised suites share the result by
  // reference.
  static const std::vector<Ensemble> all = {
      {"whole ubiquitin crystal structures", whole_models("ubq_xray_46"), {0.3f, 0.6f, 1.2f}},
      {"whole designed-protein models", whole_models("a3y_nmr_32"), {0.8f, 1.5f, 3.0f}},
      {"helical ubiquitin windows", windows_of("ubq_nmr_398", 22, 17, 150), {0.25f, 0.5f, 1.0f}},
      {"decoy windows", windows_of("ctf_decoys_629", 30, 17, 150), {1.0f, 2.0f, 3.0f}},
  };
  return all;
}

class SmartInit : public testing::TestWithParam<int> {};

// Every pair smart_init decides is decided as measuring decides it, exact
// intervals are the measured RMSD, and the clusters are those of the
// exhaustive matrix; each run in a fresh child, as the first reference pick
// and comparison of a process behave differently from later ones.
TEST_P(SmartInit, DecidesEveryPairAsMeasuringDoes) {
  // Each strategy goes through 4 ensembles, 3 distances and 7 option rows, which makes 84 child
  // runs. The expected values are worked out once per ensemble or distance, outside the innermost
  // loop.
  const int strategy = GetParam();
  for (const Ensemble& ensemble : ensembles()) {
    const Yardstick yardstick = brute_distances(ensemble.coordinates);
    for (float t : ensemble.distances) {
      DistMatrix brute(ensemble.coordinates, t);
      brute.brute_init();
      const std::vector<std::vector<int>> expected_clusters = clusters_of(brute);
      for (const EngineOptions& options : engine_options) {
        test_support::TempDir dir;
        const auto result = test_support::run_in_child(dir.path(), [&] {
          set_options(options, strategy);
          DistMatrix matrix(ensemble.coordinates, t);
          // The forced switch is applied only to rows that allow switching. The other rows have to
          // decide each pair through references alone.
          if (options.auto_switch_to_brute) force_switch_at_first_evaluation(matrix);
          matrix.smart_init();
          std::cerr << differences(matrix, yardstick, true);
          if (clusters_of(matrix) != expected_clusters) std::cerr << "other clusters\n";
        });
        // Picking by largest difference discards two of every three pool
        // entries it examines, so without the switch its pool can run dry.
        const bool pool_ran_dry = strategy == 0 && !options.auto_switch_to_brute && result.exit_status == 1 &&
                                  result.out == "error: no more reference available\n";
        EXPECT_TRUE((result.exit_status == 0 || pool_ran_dry) && result.err.empty())
            << ensemble.what << ", distance " << t << ", " << options.what << ": exit " << result.exit_status << "\n"
            << result.err.substr(0, 2000) << result.out.substr(0, 500);
      }
    }
  }
}

// The codes stand for largest difference (0), maximum entropy (1), random (2) and sequential (3),
// as the StrategyTexts test spells out.
INSTANTIATE_TEST_SUITE_P(Strategies, SmartInit, testing::Values(0, 1, 2, 3));

class SmartInitWithSets : public testing::TestWithParam<int> {};

// Pairs left untouched are not neighbours; every pair it decides is decided
// as measuring decides it; the clusters are those of the exhaustive matrix.
TEST_P(SmartInitWithSets, LeavesOnlyNonNeighboursOpen) {
  const int strategy = GetParam();
  for (const Ensemble& ensemble : ensembles()) {
    const Yardstick yardstick = brute_distances(ensemble.coordinates);
    for (float t : ensemble.distances) {
      DistMatrix brute(ensemble.coordinates, t);
      brute.brute_init();
      const std::vector<std::vector<int>> expected_clusters = clusters_of(brute);
      for (int nb_refs : {1, 3, 6}) {
        // The rows used are references only, switch without lower bound and switch without upper
        // bound. With three reference counts and 12 combinations of ensemble and distance this
        // gives 108 child runs per strategy.
        for (const EngineOptions& options : {engine_options[0], engine_options[4], engine_options[5]}) {
          test_support::TempDir dir;
          const auto result = test_support::run_in_child(dir.path(), [&] {
            set_options(options, strategy);
            DistMatrix matrix(ensemble.coordinates, t);
            matrix.smart_init_with_sets(nb_refs);
            // Passing false lets untouched pairs through as long as they are not neighbours. The
            // clusters must still match completely, because an open pair and a measured pair
            // beyond the radius both count as no neighbour.
            std::cerr << differences(matrix, yardstick, false);
            if (clusters_of(matrix) != expected_clusters) std::cerr << "other clusters\n";
          });
          EXPECT_TRUE(result.exit_status == 0 && result.err.empty())
              << ensemble.what << ", distance " << t << ", " << nb_refs << " references, " << options.what << ": exit "
              << result.exit_status << "\n"
              << result.err.substr(0, 2000) << result.out.substr(0, 500);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, SmartInitWithSets, testing::Values(0, 1, 2, 3));

TEST(SmartInitWithNoSets, ChangesNothing) {
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 6), 1.0f);
  matrix.smart_init_with_sets(0);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
  EXPECT_EQ(matrix._nb_refs_used, 0);
  for (size_t i = 0; i < 6; ++i)
    for (size_t j = i + 1; j < 6; ++j) EXPECT_FALSE(matrix.get(i, j).was_initialized());
}

// Runs body in a fresh child and returns its standard output; the test fails
// unless the child ends with status 0 and writes nothing on standard error.
std::string output_of(const std::function<void()>& body) {
  // The checks here are non-fatal ones because the fatal forms cannot be used in a function that
  // returns a value. A body can signal its own failure with std::exit and a non-zero code, which
  // then appears as the status.
  test_support::TempDir dir;
  const auto result = test_support::run_in_child(dir.path(), body);
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  return result.out;
}

TEST(SmartInitOutput, OneStructureOnlyWarnsAndCountsNoReference) {
  const std::string out = output_of([] {
    CoordinateMap windows;
    windows["only"] = stretched(1.0f);
    DistMatrix matrix(windows, 1.0f);
    matrix.smart_init();
  });
  EXPECT_EQ(out, "WARNING: did not switch to brute\nnb ref used: 0\n");
}

TEST(SmartInitOutput, SwitchReportsTheSharesDecidedByEachStage) {
  const CoordinateMap windows = windows_of("ubq_nmr_398", 22, 17, 100);
  const std::string out = output_of([&] {
    Single::instance().auto_switch_to_brute = true;
    Single::instance().fix_ranges_before_brute = true;
    Single::instance().strategy = 3;
    DistMatrix matrix(windows, 0.5f);
    force_switch_at_first_evaluation(matrix);
    matrix.smart_init();
    // The forced rates must trigger the switch right after one reference, and the later stages
    // must close the remaining pairs. Otherwise the shares checked below would describe a
    // different course.
    if (matrix._nb_refs_used != 1 || matrix._nb_undecided != 0) std::exit(2);
  });
  const std::vector<std::string> lines = test_support::split_lines(out);
  // The checks below index the lines, so a wrong count has to end the test here.
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_TRUE(lines[0].starts_with("smart init decided:   ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("brute_fix_ranges decided: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("brute_finish decided: ")) << lines[2];
  EXPECT_EQ(lines[3], "nb ref used: 1");
  // The three shares add up to all pairs.
  float total = 0.0f;
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(lines[k].ends_with(" %")) << lines[k];
    // The text after the colon starts with blanks and ends in " %". The conversion skips the first
    // and stops at the second, so "   12.5 %" gives 12.5.
    total += std::stof(lines[k].substr(lines[k].find(':') + 1));
  }
  // The printed shares are rounded, so their sum may miss 100 slightly.
  EXPECT_NEAR(total, 100.0f, 1e-3f);
}

TEST(ReferencePicking, SequentialTakesThePoolFromTheBackUntilItIsEmpty) {
  test_support::TempDir dir;
  const auto result = test_support::run_in_child(dir.path(), [] {
    // Sequential picking leaves the pool in index order 0, 1, 2, so taking from the back gives 2,
    // 1, 0. The fourth request finds the pool empty and ends the process with status 1, after the
    // count of 3 has been printed.
    Single::instance().strategy = 3;
    DistMatrix matrix = matrix_of(3, 1.0f);
    for (int k = 0; k < 3; ++k) std::cout << matrix.get_next_reference() << '\n';
    std::cout << matrix._nb_refs_used << std::endl;
    matrix.get_next_reference();
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "2\n1\n0\n3\nerror: no more reference available\n");
}

TEST(ReferencePicking, MaxEntropyTakesTheMostOpenStructureLowestIndexFirst) {
  // This test changes the options of the test process itself instead of a child's, so the guard is
  // declared before the strategy is set.
  const test_support::EngineOptionsReset reset;
  DistMatrix matrix = matrix_of(4, 1.0f);
  Single::instance().strategy = 1;
  // Structures 1 and 2 share the highest count of 3 and the lower index wins. With all counts at
  // zero the same rule returns 0. The pool still holds 4 entries afterwards, so this strategy does
  // not consume it.
  matrix._undecided_per_structure = {1, 3, 3, 0};
  EXPECT_EQ(matrix.get_next_reference(), 1u);
  matrix._undecided_per_structure = {0, 0, 0, 0};
  EXPECT_EQ(matrix.get_next_reference(), 0u);
  EXPECT_EQ(matrix._ref_candidates.size(), 4u);
}

TEST(ReferencePicking, MaxEntropyDoesNotPickAMeasuredReferenceAgain) {
  const std::string out = output_of([] {
    Single::instance().strategy = 1;
    DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 5), 1.0f);
    const size_t first = matrix.compare_to_reference();
    const size_t second = matrix.get_next_reference();
    // Comparing structure 0 with the other four closes all its pairs, so its count drops from 4 to
    // 0. The others keep 3 open pairs each, and the lowest of them is 1.
    std::cout << first << ' ' << second << ' ' << matrix._undecided_per_structure[first] << '\n';
  });
  EXPECT_EQ(out, "0 1 0\n");
}

// Strategy 0: the first three references come off the shuffled pool without
// any RMSD; from then on three pool entries are examined and the one farthest
// from the latest three references in summed distance wins.
TEST(ReferencePicking, MaxDiffPicksTheCandidateFarthestFromTheLatestReferences) {
  const CoordinateMap windows = windows_of("ubq_xray_46", 10, 17, 12);
  std::vector<std::vector<Point>> points;
  for (const auto& [name, xyz] : windows) points.push_back(test_support::to_points(xyz));
  const std::string out = output_of([&] {
    // A fixed seed makes the shuffle repeatable on a given C library. The expected pick is worked
    // out from the actual pool, so the test does not depend on which permutation results.
    std::srand(7);
    DistMatrix matrix(windows, 1.0f);
    std::vector<int> references;
    for (int k = 0; k < 3; ++k) {
      references.push_back(static_cast<int>(matrix.get_next_reference()));
      std::sort(references.begin(), references.end());
    }
    // Three picks take the pool from 12 to 9 entries, and no distance may have been measured for
    // them.
    if (matrix._nb_ca_rmsd != 0 || matrix._ref_candidates.size() != 9) std::exit(2);
    std::vector<int> all = references;
    all.insert(all.end(), matrix._ref_candidates.begin(), matrix._ref_candidates.end());
    std::sort(all.begin(), all.end());
    if (all != matrix.get_all_PDBs_index()) std::exit(3);  // a permutation of the pool
    // The next three candidates, in the order they are taken.
    const std::vector<int> pool = matrix._ref_candidates;
    // Entries are taken from the back of the pool, so the reversed range lists them in the order
    // they will be examined. The copy is needed because the next pick shortens the pool.
    const std::vector<int> examined(pool.rbegin(), pool.rbegin() + 3);
    int expected = examined[0];
    double best = 0.0;
    for (int candidate : examined) {
      double sum = 0.0;
      for (int reference : matrix._last_refs) sum += test_support::kabsch_rmsd(points[candidate], points[reference]);
      // The margin keeps the first examined candidate when two sums agree within rounding, so that
      // noise between the two RMSD implementations cannot change the expected pick.
      if (sum > best + 1e-4) {
        best = sum;
        expected = candidate;
      }
    }
    const size_t fourth = matrix.get_next_reference();
    // The expected "1 6 9 3 0" reads: the pick matches, the pool fell from 9 to 6, 3 candidates
    // times 3 references cost 9 measurements, the list of latest references still has 3 entries,
    // and the new one is at its back.
    std::cout << (static_cast<int>(fourth) == expected) << ' ' << matrix._ref_candidates.size() << ' '
              << matrix._nb_ca_rmsd << ' ' << matrix._last_refs.size() << ' ' << matrix._last_refs.back() - expected
              << '\n';
  });
  EXPECT_EQ(out, "1 6 9 3 0\n");
}

TEST(ReferencePicking, OnlyTheFirstMatrixOfTheProcessHasItsPoolShuffled) {
  const std::string out = output_of([] {
    Single::instance().strategy = 2;
    std::srand(11);
    DistMatrix first = matrix_of(8, 1.0f);
    first.get_next_reference();
    DistMatrix second = matrix_of(8, 1.0f);
    // One pick from eight leaves seven entries, which in an unshuffled pool would be 0 to 6. The
    // second matrix hands out 7 and then 6, the back of a pool in index order. The two calls may
    // share one expression because << evaluates its operands from left to right since C++17.
    std::cout << (first._ref_candidates != std::vector<int>{0, 1, 2, 3, 4, 5, 6}) << ' ' << second.get_next_reference()
              << ' ' << second.get_next_reference() << '\n';
  });
  EXPECT_EQ(out, "1 7 6\n");
}

TEST(ReferencePicking, UnknownStrategiesStopTheProgram) {
  test_support::TempDir dir;
  const auto by_code = test_support::run_in_child(dir.path(), [] {
    Single::instance().strategy = 7;
    DistMatrix matrix = matrix_of(3, 1.0f);
    matrix.get_next_reference();
  });
  EXPECT_EQ(by_code.exit_status, 1);
  EXPECT_EQ(by_code.out, "error: unsupported strategy: 7\n");
  // The texts are case-sensitive: "seq" is accepted, "Seq" is not.
  const auto by_text = test_support::run_in_child(dir.path(), [] { cstring_to_strategy("Seq"); });
  EXPECT_EQ(by_text.exit_status, 1);
  EXPECT_EQ(by_text.out, "error: unsupported strategy: Seq\n");
}

TEST(ReferencePicking, StrategyTexts) {
  const std::string out = output_of([] {
    // The call runs before its result is printed, so each strategy's message precedes its code in
    // the output.
    for (const char* text : {"seq", "maxdiff", "rand", "maxent"}) std::cout << cstring_to_strategy(text) << '\n';
  });
  EXPECT_EQ(out,
            "using sequential reference picking\n3\nusing max_diff reference picking\n0\n"
            "using random reference picking\n2\nusing max entropy reference picking\n1\n");
}

// Only the first comparison of the process superimposes the structures onto
// its reference, which makes the unsuperimposed distance a tight upper bound.
TEST(CompareToReference, FirstComparisonOfTheProcessSuperimposesOntoTheReference) {
  // Each window turned about z by its own angle, so that no two share a frame.
  CoordinateMap windows = windows_of("ubq_xray_46", 20, 17, 8);
  float angle = 0.0f;
  for (auto& [name, xyz] : windows) {
    // The angle grows by 0.4 per window, from 0.4 to 3.2 radians for the eight of them. Turning a
    // structure leaves its RMSD after superposition unchanged but makes the distance without
    // superposition large.
    angle += 0.4f;
    for (size_t k = 0; k < xyz.size(); k += 3) {
      // Both old values are kept first, because the new y still needs the x that is overwritten
      // before it.
      const float x = xyz[k], y = xyz[k + 1];
      xyz[k] = std::cos(angle) * x - std::sin(angle) * y;
      xyz[k + 1] = std::sin(angle) * x + std::cos(angle) * y;
    }
  }
  const std::string out = output_of([&] {
    Single::instance().strategy = 3;
    DistMatrix first(windows, 1.0f);
    const size_t ref = first.compare_to_reference();
    // This is the largest gap between the distance without superposition and the measured RMSD. It
    // vanishes only if the structures were moved onto the reference, which sequential picking
    // makes structure 7, the last one.
    double worst = 0.0;
    for (size_t i = 0; i < 7; ++i)
      worst = std::max(worst, double(std::fabs(first.upper_bound_carmsd(ref, i) - first.get(ref, i)._mini)));
    // The second matrix gets the same turned windows but is no longer the first of the process to
    // compare. Its structures stay in their own frames, so at least one upper bound lies more than
    // 1 above the RMSD.
    DistMatrix second(windows, 1.0f);
    const size_t second_ref = second.compare_to_reference();
    double loosest = 0.0;
    for (size_t i = 0; i < 7; ++i)
      loosest = std::max(loosest, double(second.upper_bound_carmsd(second_ref, i) - second.get(second_ref, i)._mini));
    std::cout << ref << ' ' << (worst < 1e-4) << ' ' << (loosest > 1.0) << ' ' << first._nb_measured << ' '
              << first._nb_undecided << ' ' << first._undecided_per_structure[ref] << ' ' << first._nb_ca_rmsd << ' '
              << first._nb_superpositions << '\n';
  });
  // 7 pairs measured by superposition, none by ca_rmsd; 28 - 7 pairs open.
  EXPECT_EQ(out, "7 1 1 7 21 0 0 7\n");
}

TEST(Bounds, NormLowerBoundAndUnsuperimposedUpperBoundEncloseTheRmsd) {
  const CoordinateMap windows = windows_of("ctf_decoys_629", 5, 17, 30);
  std::vector<std::vector<Point>> points;
  for (const auto& [name, xyz] : windows) points.push_back(test_support::to_points(xyz));
  DistMatrix matrix(windows, 1.0f);
  for (int i = 0; i < 30; ++i)
    for (int j = i + 1; j < 30; ++j) {
      const double rmsd = test_support::kabsch_rmsd(points[i], points[j]);
      // The slack of 1e-5 on each side allows for float rounding where a bound is almost equal to
      // the RMSD. The final count of zero shows that neither bound measures anything.
      EXPECT_LE(matrix.lower_bound_carmsd(i, j), rmsd + 1e-5);
      EXPECT_GE(matrix.upper_bound_carmsd(i, j), rmsd - 1e-5);
    }
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
}

TEST(Bounds, SuperimposeAndReplaceMakesTheUpperBoundTheRmsd) {
  const CoordinateMap windows = windows_of("ubq_nmr_398", 40, 17, 3);
  std::vector<std::vector<Point>> points;
  for (const auto& [name, xyz] : windows) points.push_back(test_support::to_points(xyz));
  DistMatrix matrix(windows, 1.0f);
  const float lower_before = matrix.lower_bound_carmsd(0, 2);
  const float rmsd = matrix.superimposeAndReplace(0, 2);
  EXPECT_NEAR(rmsd, test_support::kabsch_rmsd(points[0], points[2]), 1e-5);
  EXPECT_NEAR(matrix.upper_bound_carmsd(0, 2), rmsd, 1e-5);
  // A rotation does not change the length of a coordinate vector, so the lower bound has to stay
  // exactly the same although structure 2 was moved.
  EXPECT_EQ(matrix.lower_bound_carmsd(0, 2), lower_before);
  // The stored coordinates of structure 2 were replaced, but its shape was not, so its RMSD to a
  // third structure must still be right.
  EXPECT_NEAR(matrix.ca_rmsd(2, 1), test_support::kabsch_rmsd(points[2], points[1]), 1e-5);
  // Both calls superimpose, but only ca_rmsd adds to its own counter. The interval of the moved
  // pair stays untouched, so a caller that wants the returned value kept must store it.
  EXPECT_EQ(matrix._nb_superpositions, 2);
  EXPECT_EQ(matrix._nb_ca_rmsd, 1);
  EXPECT_FALSE(matrix.get(0, 2).was_initialized());
}

TEST(IntervalUpdate, BookkeepingOfDecidedAndSharperCandidates) {
  struct Case {
    const char* what;
    DistRange stored, candidate;
    float mini, maxi;
    bool decided;
    int decisions;
  };
  // The third argument is the clustering distance 1. [0, 0.8] is decided because it ends within 1,
  // [1.5, 9] because it starts beyond 1, and [0.5, 2] is open because 1 lies inside. In the last
  // case the narrower [0.9, 1.2] replaces a decided interval and opens it again, yet no counter
  // moves.
  const Case cases[] = {
      {"decided candidate decides", DistRange(), DistRange(0.0f, 0.8f, 1.0f), 0.0f, 0.8f, true, 1},
      {"sharper open candidate replaces", DistRange(0.0f, 5.0f, 1.0f), DistRange(0.5f, 2.0f, 1.0f), 0.5f, 2.0f, false,
       0},
      {"wider candidate is ignored", DistRange(0.5f, 2.0f, 1.0f), DistRange(0.0f, 5.0f, 1.0f), 0.5f, 2.0f, false, 0},
      {"decided stays counted under a sharper open one", DistRange(1.5f, 9.0f, 1.0f), DistRange(0.9f, 1.2f, 1.0f), 0.9f,
       1.2f, false, 0},
  };
  for (const Case& c : cases) {
    DistMatrix matrix = matrix_of(3, 1.0f);
    DistRange& stored = matrix.get(0, 2);
    // Writing the start value through the reference leaves the counters as in a fresh matrix, with
    // 3 open pairs and 2 per structure. The expected numbers below start from there.
    stored = c.stored;
    matrix.update_if_necessary(0, 2, stored, c.candidate);
    EXPECT_EQ(stored._mini, c.mini) << c.what;
    EXPECT_EQ(stored._maxi, c.maxi) << c.what;
    EXPECT_EQ(stored._decided, c.decided) << c.what;
    EXPECT_EQ(matrix._nb_undecided, 3 - c.decisions) << c.what;
    EXPECT_EQ(matrix._nb_decided_by_bounds, c.decisions) << c.what;
    EXPECT_EQ(matrix._nb_bound_decisions, c.decisions) << c.what;
    // A decision on pair (0, 2) lowers the counts of both its structures, 0 and 2, and leaves
    // structure 1 at 2.
    EXPECT_EQ(matrix._undecided_per_structure, (std::vector<int>{2 - c.decisions, 2, 2 - c.decisions})) << c.what;
  }
}

TEST(PairAccess, SetStoresExactAndMeasuringCountsOnlyOpenPairs) {
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 4), 1.0f);
  matrix.set(1, 2, 0.75f);
  // A pair of a structure with itself has no interval to change, so this value is dropped and the
  // distance stays zero.
  matrix.set(3, 3, 0.5f);
  EXPECT_TRUE(matrix.get(2, 1).is_exact());
  EXPECT_EQ(matrix.get(3, 3)._maxi, 0.0f);
  EXPECT_EQ(matrix._nb_undecided, 6);

  // Exact: nothing measured, nothing counted.
  EXPECT_EQ(matrix.get_or_measure(2, 1), 0.75f);
  EXPECT_EQ(matrix.get_or_compute(1, 2), 0.75f);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
  EXPECT_EQ(matrix._nb_undecided, 6);

  // get_or_compute stores the measured distance but leaves the count of open pairs alone, whereas
  // get_or_measure below also counts the pair as closed.
  const float d = matrix.get_or_compute(0, 3);
  EXPECT_EQ(matrix.get(0, 3)._mini, d);
  EXPECT_EQ(matrix._nb_undecided, 6);
  matrix.get_or_measure(0, 1);
  EXPECT_EQ(matrix._nb_undecided, 5);
  // A pair decided by bounds was counted then.
  matrix.update_if_necessary(2, 3, matrix.get(2, 3), DistRange(0.0f, 0.9f, 1.0f));
  EXPECT_EQ(matrix._nb_undecided, 4);
  // Bounds have already closed this pair, so measuring it makes the interval exact without
  // lowering the count again. It is the third measurement, after (0, 3) and (0, 1).
  matrix.get_or_measure(3, 2);
  EXPECT_EQ(matrix._nb_undecided, 4);
  EXPECT_EQ(matrix._nb_ca_rmsd, 3);
}

// Distances of structures 1..n-1 to reference 0 set by hand; the pairs among
// them are then bounded by the triangle inequality alone.
void set_star(DistMatrix& matrix, const std::vector<float>& to_reference) {
  for (size_t k = 0; k < to_reference.size(); ++k) {
    // set does not touch the counters, so each pair is taken off by hand, once for both of its
    // structures and once in total. Four distances mean 5 structures and 10 pairs, of which 6 stay
    // open.
    matrix.set(0, k + 1, to_reference[k]);
    --matrix._undecided_per_structure[0];
    --matrix._undecided_per_structure[k + 1];
    --matrix._nb_undecided;
  }
}

TEST(Propagation, FastPropagationDecidesTheSureNeighboursAndTheSureStrangers) {
  struct Case {
    const char* what;
    std::vector<float> to_reference;
    int decided;
  };
  // With a radius of 1, the second case has three sums within it (0.5, 0.7 and 0.8) and three
  // differences beyond it (1.8, 1.7 and 1.5), hence 3 + 3. In the third case the differences 1.1,
  // 2.9, 2.95, 1.8 and 1.85 decide five pairs, and only 3.0 against 3.05 stays open. In the first
  // case the sums are 1.2 and the differences 0, so nothing is sure.
  const Case cases[] = {
      {"all farther than half the distance, all equal: nothing", {0.6f, 0.6f, 0.6f, 0.6f}, 0},
      {"sums within the distance", {0.2f, 0.3f, 0.5f, 2.0f}, 3 + 3},
      {"differences beyond the distance", {0.1f, 1.2f, 3.0f, 3.05f}, 5},
  };
  for (const Case& c : cases) {
    // Both variants start from the same star in separate matrices, so neither sees intervals the
    // other has narrowed. They have to decide the same number of pairs.
    DistMatrix fast = matrix_of(c.to_reference.size() + 1, 1.0f);
    DistMatrix full = matrix_of(c.to_reference.size() + 1, 1.0f);
    set_star(fast, c.to_reference);
    set_star(full, c.to_reference);
    fast.fast_propagate(0);
    full.propagate(0);
    EXPECT_EQ(static_cast<int>(fast._last_propagation_decided), c.decided) << c.what;
    EXPECT_EQ(static_cast<int>(full._last_propagation_decided), c.decided) << c.what;
    for (size_t i = 1; i <= c.to_reference.size(); ++i)
      for (size_t j = i + 1; j <= c.to_reference.size(); ++j) {
        // Structure i has its distance to the reference at position i - 1, because the reference
        // itself takes index 0.
        const float a = c.to_reference[i - 1], b = c.to_reference[j - 1];
        const DistRange& range = fast.get(i, j);
        const bool sure = a + b <= 1.0f || std::fabs(a - b) > 1.0f;
        EXPECT_EQ(range._decided, sure) << c.what << ": " << i << ", " << j;
        // For the fast variant only the end that settles the pair is checked: the upper end of a
        // sure neighbour and the lower end of a sure stranger.
        if (a + b <= 1.0f) {
          EXPECT_EQ(range._maxi, a + b) << c.what;
        }
        if (std::fabs(a - b) > 1.0f) {
          EXPECT_EQ(range._mini, std::fabs(a - b)) << c.what;
        }
        // Full propagation also narrows the open pairs on both sides.
        EXPECT_EQ(full.get(i, j)._mini, std::max(0.0f, std::fabs(a - b))) << c.what;
        EXPECT_EQ(full.get(i, j)._maxi, a + b) << c.what;
      }
  }
}

TEST(BruteFinish, WithoutBoundsMeasuresEveryOpenPair) {
  const test_support::EngineOptionsReset reset;
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 17, 6), 1.0f);
  Single::instance().no_lower_bound = true;
  Single::instance().no_upper_bound = true;
  matrix.set(0, 1, 0.5f);
  matrix.brute_finish();
  // Six structures have 15 pairs. One was set exactly and is not measured again, so 14 are left.
  EXPECT_EQ(matrix._nb_ca_rmsd, 14);
  for (size_t i = 0; i < 6; ++i)
    for (size_t j = i + 1; j < 6; ++j) EXPECT_TRUE(matrix.get(i, j).is_exact());
}

TEST(BruteFixRanges, NarrowsOpenPairsThroughEveryThirdStructure) {
  // Four structures as if on a line at 0, 0.5, 0.8 and 3; {0, 1} and {2, 3}
  // are open.
  DistMatrix matrix = matrix_of(4, 1.0f);
  // For {0, 1}, structure 2 gives 0.8 - 0.3 = 0.5 to 0.8 + 0.3 = 1.1, which is narrower than what
  // structure 3 gives, and the radius 1 lies inside, so the pair stays open. For {2, 3}, structure
  // 0 gives 2.2 to 3.8 and structure 1 gives 2.2 to 2.8. The lower end is beyond 1 and decides the
  // pair.
  matrix.set(0, 2, 0.8f);
  matrix.set(1, 2, 0.3f);
  matrix.set(0, 3, 3.0f);
  matrix.set(1, 3, 2.5f);
  matrix.brute_fix_ranges();
  const DistRange& near = matrix.get(0, 1);
  EXPECT_FLOAT_EQ(near._mini, 0.5f);
  EXPECT_FLOAT_EQ(near._maxi, 1.1f);
  EXPECT_FALSE(near._decided);
  const DistRange& far = matrix.get(2, 3);
  EXPECT_FLOAT_EQ(far._mini, 2.2f);
  EXPECT_FLOAT_EQ(far._maxi, 2.8f);
  EXPECT_TRUE(far._decided);
  EXPECT_EQ(matrix._nb_decided_by_bounds, 1);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
}

TEST(IndexSets, IntersectKeepsTheShorterSetsOrder) {
  // The output vector starts with 42 to show that common elements are appended and earlier content
  // is kept.
  std::vector<size_t> a = {1, 3, 5, 7, 9}, b = {3, 4, 9}, out = {42};
  intersect(a, b, out);
  EXPECT_EQ(out, (std::vector<size_t>{42, 3, 9}));
  std::vector<size_t> c = {2, 1, 3};
  sort(c);
  EXPECT_EQ(c, (std::vector<size_t>{1, 2, 3}));
  std::vector<size_t> empty, none;
  intersect(empty, a, none);
  EXPECT_TRUE(none.empty());
}

TEST(OnlyRank, RefusesAMatrixWithoutNames) {
  DistMatrix matrix = matrix_of(3, 1.0f);
  EXPECT_THROW(matrix.only_rank(), std::logic_error);
}

}  // namespace
