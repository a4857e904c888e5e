// The exhaustive initialisation on the worker threads against the
// pair-by-pair loop of ca_rmsd, and the interval table it fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/Workers.hh"
#include "engine/DistMatrix.hh"
#include "kernels/NeighbourLists.hh"
#include "support/ca_coordinates.hh"

namespace {

using CoordinateMap = std::map<std::string, std::vector<float>>;

// The map sorts the windows by file name, which fixes the index each model gets in the matrix. The
// size is tested before a file is read, so no more than max_models files are loaded.
CoordinateMap windows_of(const std::string& set, std::size_t first, std::size_t max_models) {
  CoordinateMap windows;
  for (const auto& file : test_support::model_files(set)) {
    if (windows.size() == max_models) break;
    windows[file.filename().string()] = test_support::centred_window(test_support::read_ca(file), first, 17);
  }
  return windows;
}

// brute_init as one loop over the pairs, row by row, through ca_rmsd.
void pair_by_pair(DistMatrix& matrix) {
  const std::size_t n = matrix.get_nb_PDBs();
  // Written as i + 1 < n because n - 1 would wrap around for an unsigned n of 0.
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const float d = matrix.ca_rmsd(i, j);
      // The loop lowers the undecided count itself, once per pair, and stores past the accessor.
      // Rows are indexed by the larger structure, so j comes first.
      --matrix._nb_undecided;
      matrix._rows[j][i] = DistRange(d);
    }
}

// Comparing bit patterns is stricter than ==: it tells 0.0 from -0.0, and lets two identical NaNs
// match.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Compares the counters and working arrays as well as the table, so a faster route must leave the
// matrix exactly as the plain loop does. A failing ASSERT leaves only this helper; the calling
// test goes on.
void expect_same_state(DistMatrix& actual, DistMatrix& expected) {
  const std::size_t n = expected.get_nb_PDBs();
  for (std::size_t j = 1; j < n; ++j)
    for (std::size_t i = 0; i < j; ++i) {
      const DistRange& a = actual._rows[j][i];
      const DistRange& e = expected._rows[j][i];
      ASSERT_EQ(bits(a._mini), bits(e._mini)) << i << ", " << j;
      ASSERT_EQ(bits(a._maxi), bits(e._maxi)) << i << ", " << j;
      ASSERT_EQ(a._decided, e._decided) << i << ", " << j;
    }
  EXPECT_EQ(actual._nb_ca_rmsd, expected._nb_ca_rmsd);
  EXPECT_EQ(actual._nb_superpositions, expected._nb_superpositions);
  EXPECT_EQ(actual._nb_undecided, expected._nb_undecided);
  EXPECT_EQ(actual._last_first_index, expected._last_first_index);
  EXPECT_EQ(actual._undecided_per_structure, expected._undecided_per_structure);
  // These arrays must also end with the contents that the loop leaves after its last pair.
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < expected._nb_atoms; ++k) {
      EXPECT_EQ(actual._first_xyz[axis][k], expected._first_xyz[axis][k]);
      EXPECT_EQ(actual._second_xyz[axis][k], expected._second_xyz[axis][k]);
    }
}

TEST(DistMatrixExhaustive, EveryThreadCountFillsWhatThePairByPairLoopFills) {
  struct Case {
    std::string set;
    std::size_t first;
    std::size_t models;
  };
  // The sets with 2 and 3 models have just 1 and 3 pairs, fewer than the 7 or 16 threads they are
  // run with.
  const std::vector<Case> cases = {{"ubq_xray_46", 22, 46},
                                   {"ubq_nmr_398", 40, 157},
                                   {"ctf_decoys_629", 10, 2},
                                   {"ctf_decoys_629", 10, 3},
                                   {"a3y_nmr_32", 30, 32}};
  for (const Case& c : cases) {
    const CoordinateMap windows = windows_of(c.set, c.first, c.models);
    DistMatrix expected(windows, 1.0f);
    pair_by_pair(expected);
    for (const unsigned threads : {1u, 2u, 7u, 16u}) {
      SCOPED_TRACE(c.set + ", " + std::to_string(c.models) + " models, " + std::to_string(threads) + " threads");
      // The count applies to the whole process, so it is set before the matrices of this round are
      // measured.
      set_worker_count(threads);
      DistMatrix actual(windows, 1.0f);
      actual.brute_init();
      expect_same_state(actual, expected);
      NeighbourLists neighbours;
      // Passing neighbour lists makes the constructor measure all pairs, so no brute_init follows.
      DistMatrix measured(windows, 1.0f, neighbours);
      expect_same_state(measured, expected);
    }
  }
  // Keeps the last count, 16, from carrying over to later tests.
  set_worker_count(0);
}

TEST(DistMatrixExhaustive, OneStructureMeasuresNothing) {
  NeighbourLists neighbours;
  DistMatrix matrix(windows_of("ubq_xray_46", 0, 1), 1.0f, neighbours);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
  EXPECT_EQ(matrix._nb_undecided, 0);
  // The largest unsigned long stands for no first structure yet, as no pair was measured.
  EXPECT_EQ(matrix._last_first_index, static_cast<unsigned long>(-1));
  // A lone structure still has its entry in the lists, an empty one.
  ASSERT_EQ(neighbours.size(), 1u);
  EXPECT_TRUE(neighbours.of(0).empty());
}

// The neighbours are the pairs whose stored distance is at most the radius,
// a distance equal to the radius included.
TEST(DistMatrixExhaustive, NeighboursAreThePairsWithinTheRadius) {
  const CoordinateMap windows = windows_of("ubq_nmr_398", 15, 120);
  DistMatrix probe(windows, 1.0f);
  probe.brute_init();
  // Taking the radius from a stored distance guarantees that at least one pair, {3, 17}, lies
  // exactly on it. A radius picked by hand would hardly ever test the equal case.
  const float radius = probe.get(3, 17)._maxi;
  for (const unsigned threads : {1u, 16u}) {
    set_worker_count(threads);
    NeighbourLists neighbours;
    DistMatrix matrix(windows, radius, neighbours);
    const std::size_t n = matrix.get_nb_PDBs();
    ASSERT_EQ(neighbours.size(), n);
    std::size_t pairs = 0;
    for (std::size_t s = 0; s < n; ++s) {
      // Built with t ascending, so the comparison also demands that each list is sorted, has no
      // duplicates and leaves out the structure itself.
      std::vector<int> expected;
      for (std::size_t t = 0; t < n; ++t)
        if (t != s && radius >= matrix.get(s, t)._maxi) expected.push_back(static_cast<int>(t));
      EXPECT_EQ(std::vector<int>(neighbours.of(s).begin(), neighbours.of(s).end()), expected) << s;
      pairs += expected.size();
    }
    // Without this, empty lists on both sides would pass unnoticed.
    EXPECT_GT(pairs, 0u);
    const auto of_3 = neighbours.of(3);
    EXPECT_NE(std::find(of_3.begin(), of_3.end(), 17), of_3.end());
  }
  set_worker_count(0);
}

// With the progress trace on, every pair is measured in turn so that the
// trace follows the count of undecided pairs; the table is the same, also
// when it is measured as the matrix is constructed.
TEST(DistMatrixExhaustive, ProgressTraceKeepsThePairByPairOrderAndTheSameTable) {
  const CoordinateMap windows = windows_of("ubq_xray_46", 5, 40);
  DistMatrix expected(windows, 1.0f);
  pair_by_pair(expected);
  std::FILE* trace = std::tmpfile();
  // Checked before the options change, so a failure here leaves the shared settings untouched.
  ASSERT_NE(trace, nullptr);
  single->progress_file = trace;
  single->output_progress = true;
  DistMatrix traced(windows, 1.0f);
  traced.brute_init();
  NeighbourLists neighbours;
  DistMatrix measured(windows, 1.0f, neighbours);
  // The trace is switched off and its pointer cleared before the file is closed, so that nothing
  // later in the process writes to a closed stream.
  single->output_progress = false;
  single->progress_file = nullptr;
  std::fclose(trace);
  expect_same_state(traced, expected);
  expect_same_state(measured, expected);
}

// A released table's block serves the next table of the same size; the new
// table starts undecided all the same.
TEST(DistMatrixExhaustive, ReusedBlockStartsUndecided) {
  const CoordinateMap windows = windows_of("ubq_xray_46", 5, 30);
  {
    // The inner scope destroys this matrix before the next is built; otherwise its block could not
    // be handed on.
    DistMatrix first(windows, 1.0f);
    first.brute_init();
  }
  DistMatrix second(windows, 1.0f);
  // Exact distances left over from the first matrix would show up here as initialised and decided
  // pairs.
  for (std::size_t j = 1; j < second.get_nb_PDBs(); ++j)
    for (std::size_t i = 0; i < j; ++i) {
      ASSERT_FALSE(second.get(i, j).was_initialized()) << i << ", " << j;
      ASSERT_FALSE(second.get(i, j)._decided);
    }
}

}  // namespace
