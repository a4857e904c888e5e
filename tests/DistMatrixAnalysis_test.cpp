/*
 * Checks the analysis side of DistMatrix: linkage, neighbour search, thresholds, sampling,
 * packing, density and energy statistics. Inputs are either scaled triangles with known distances
 * or matrices whose pairs are set by hand, so expected values can be worked out on paper. Tests
 * reach into the matrix's counters to see whether a call measured or stored anything. Calls that
 * end the process, or depend on state kept per process, run in a child. Random draws are seeded,
 * and their checks hold for any split or allow a margin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/DistMatrix.hh"
#include "support/engine_fixtures.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::scaled_triangles;
using test_support::TempDir;
using Clusters = std::map<size_t, std::vector<size_t>>;

// Triangles scaled 1, 1.1, 5, 5.2 and 9: distances are 2/3 of the scale
// differences, so the natural groups are {0, 1}, {2, 3} and {4}, and the gap
// 5.2 -> 9 is narrower than 1.1 -> 5.
const std::vector<float> grouped_scales{1.0f, 1.1f, 5.0f, 5.2f, 9.0f};

// For scales 1 and 5 this gives 4 * 2 / 3, about 2.67.
float triangle_distance(float a, float b) { return std::fabs(a - b) * 2.0f / 3.0f; }

// A matrix of n dummy structures whose pair distances the test sets by hand.
DistMatrix hand_matrix(size_t n, float clustering_distance) {
  // Scales 1 to n only provide n distinct structures; tests overwrite the distances they rely on.
  std::vector<float> scales(n);
  std::iota(scales.begin(), scales.end(), 1.0f);
  return DistMatrix(scaled_triangles(scales), clustering_distance);
}

// The four structures with exact distances d01 = 1, d02 = 2, d03 = 3,
// d12 = 4, d13 = 5, d23 = 6.
void set_six_distances(DistMatrix& matrix) {
  // Filled row by row, so the counter gives pairs 01, 02, 03, 12, 13 and 23 the values 1 to 6.
  // Exact pairs need no measuring, which lets tests expect a measurement count of 0.
  float d = 1.0f;
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j) matrix.get(i, j) = DistRange(d++);
}

// Compares whole lines, so text that merely contains the wanted line does not count.
int count_lines(const std::string& text, const std::string& line) {
  int count = 0;
  for (const std::string& l : test_support::split_lines(text)) count += l == line;
  return count;
}

// In the cases below each cluster is keyed by its lowest structure index, and its members are in
// ascending order.
struct LinkageCase {
  int nb_clusters;
  Clusters expected;
};

class SingleLinkage : public testing::TestWithParam<LinkageCase> {};

// The same five triangles are cut at different cluster counts.
TEST_P(SingleLinkage, MergesTheClosestGroupsFirst) {
  DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
  Clusters clusters;
  matrix.single_linkage_agglomerative(GetParam().nb_clusters, clusters);
  EXPECT_EQ(clusters, GetParam().expected);
  // Every pair is measured once; the interval table is left alone.
  EXPECT_EQ(matrix._nb_ca_rmsd, 10);
  EXPECT_FALSE(matrix.get(0, 1)._decided);
}

// Five clusters need no merge. Three come from joining the scale gaps 0.1 and 0.2. For two, the
// gap 5.2 to 9 is 3.8 and 1.1 to 5 is 3.9, so structure 4 joins {2, 3} before the lower groups
// meet.
INSTANTIATE_TEST_SUITE_P(Counts, SingleLinkage,
                         testing::Values(LinkageCase{5, {{0, {0}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}}},
                                         LinkageCase{3, {{0, {0, 1}}, {2, {2, 3}}, {4, {4}}}},
                                         LinkageCase{2, {{0, {0, 1}}, {2, {2, 3, 4}}}},
                                         LinkageCase{1, {{0, {0, 1, 2, 3, 4}}}}));

// The map is not cleared: key 0 keeps its 7 and gains 0 and 1, while key 9, which no new cluster
// uses, stays as it was.
TEST(SingleLinkageMap, EarlierEntriesStayAndAreAppendedTo) {
  DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
  Clusters clusters{{0, {7}}, {9, {9}}};
  matrix.single_linkage_agglomerative(3, clusters);
  EXPECT_EQ(clusters, (Clusters{{0, {7, 0, 1}}, {2, {2, 3}}, {4, {4}}, {9, {9}}}));
}

// With five structures, 0 and 6 lie just outside the valid range. The refusal exits with status 1,
// so it runs in a child, and its text on standard error must match exactly.
TEST(SingleLinkageMap, ClusterCountOutsideOneToNIsRefused) {
  for (const int k : {0, 6}) {
    TempDir dir;
    const auto result = test_support::run_in_child(dir.path(), [k] {
      DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
      Clusters clusters;
      matrix.single_linkage_agglomerative(k, clusters);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "src/DistMatrix:1001:single_linkage_agglomerative: bad param nb_clusters_to_find: " +
                              std::to_string(k) + "\n");
  }
}

// The clustering distance 0.5 around 1.5 gives the ring 1.0 to 2.0. Structures 11 and 13 sit
// exactly on its edges and are kept, 14 lies inside, and 12 is the reference itself. The earlier
// entries 20 and 5 stay, and the result is sorted as a whole. These values are exact in binary, so
// the edge comparisons do not depend on rounding.
TEST(FindNeighbors, KeepsTheClosedRingAroundTheReferenceDistanceWithoutSelf) {
  DistMatrix matrix = hand_matrix(2, 0.5f);
  const std::vector<std::pair<float, size_t>> ref_dists{{0.5f, 10}, {1.0f, 11}, {1.25f, 14},
                                                        {1.5f, 12}, {2.0f, 13}, {2.5f, 15}};
  std::vector<size_t> out{20, 5};
  matrix.find_neighbors(1.5f, 12, ref_dists, out);
  EXPECT_EQ(out, (std::vector<size_t>{5, 11, 13, 14, 20}));
}

struct ThresholdCase {
  float fraction;
  float quantile;
  float expected_scale_gap;  // the answer as a difference of scales
};

// Sampling every structure makes the answer independent of the shuffle. The
// ten scale gaps sorted: 0.1 0.2 3.8 3.9 4 4 4.1 4.2 7.9 8.
class FindThreshold : public testing::TestWithParam<ThresholdCase> {};

// Quantile 0.5 of ten distances picks the 5th, whose scale gap is 4, so the distance is 8/3. A
// fraction of 0.2 takes one of the five structures, which leaves no pair and gives 0.
TEST_P(FindThreshold, ReturnsTheQuantileOfTheSampledDistances) {
  std::srand(7);
  DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
  const ThresholdCase& c = GetParam();
  EXPECT_NEAR(matrix.find_threshold(c.fraction, c.quantile), c.expected_scale_gap * 2.0f / 3.0f, 1e-4);
  // The pool is reordered, never changed; nothing is stored.
  std::vector<int> pool = matrix._ref_candidates;
  std::sort(pool.begin(), pool.end());
  EXPECT_EQ(pool, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(matrix.get(0, 1)._decided);
}

INSTANTIATE_TEST_SUITE_P(Quantiles, FindThreshold,
                         testing::Values(ThresholdCase{1.0f, 0.5f, 4.0f},    // the 5th of 10
                                         ThresholdCase{1.0f, 0.0f, 0.1f},    // at least the smallest
                                         ThresholdCase{1.0f, 0.96f, 8.0f},   // 9.6 rounds to the 10th
                                         ThresholdCase{1.0f, 1.5f, 8.0f},    // at most the largest
                                         ThresholdCase{0.2f, 0.5f, 0.0f}));  // one structure: no pair

// One value above and one below the range. This refusal is printed on standard output, unlike the
// linkage one.
TEST(FindThresholdRange, SampleFractionOutsideZeroToOneIsRefused) {
  for (const float fraction : {1.5f, -0.25f}) {
    TempDir dir;
    const auto result = test_support::run_in_child(dir.path(), [fraction] {
      DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
      matrix.find_threshold(fraction, 0.5f);
    });
    EXPECT_EQ(result.exit_status, 1);
    std::ostringstream expected;
    expected << "error: invalid sample fraction: " << fraction << "\n(must be between 0.0 and 1.0)\n";
    EXPECT_EQ(result.out, expected.str());
  }
}

// The fraction 1.0 asks for all five structures, but the pool was cut to three, so the request
// cannot be met.
TEST(FindThresholdRange, SampleLargerThanTheRemainingPoolIsRefused) {
  TempDir dir;
  const auto result = test_support::run_in_child(dir.path(), [] {
    DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
    matrix._ref_candidates.resize(3);
    matrix.find_threshold(1.0f, 0.5f);
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "error: cannot sample 5 structures out of the 3 left as reference candidates\n");
}

// The sampled pairs become exact and leave the undecided counts once each.
TEST(Sample, StoresWhatItMeasuresAndKeepsTheCountsRight) {
  std::srand(11);
  DistMatrix matrix(scaled_triangles(grouped_scales), 1.0f);
  // The -1 is an earlier entry that sample must keep. It is smaller than any distance, so sorting
  // leaves it at the front.
  std::vector<float> out{-1.0f};
  testing::internal::CaptureStdout();
  const float med = matrix.sample(out);
  const std::string printed = testing::internal::GetCapturedStdout();

  // Samples are added in batches of 100, and the 1 subtracted is the entry already there.
  ASSERT_EQ((out.size() - 1) % 100, 0u);
  // Integer division drops that extra entry: 201 values give 2 announced batches.
  EXPECT_EQ(count_lines(printed, " - using 100 samples"), static_cast<int>(out.size() / 100));
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  EXPECT_FLOAT_EQ(med, median(out));

  // Zero is allowed because a draw may pair a structure with itself.
  std::multiset<float> allowed{0.0f};
  int exact_pairs = 0;
  for (size_t i = 0; i < 5; ++i)
    for (size_t j = i + 1; j < 5; ++j) {
      allowed.insert(triangle_distance(grouped_scales[i], grouped_scales[j]));
      exact_pairs += matrix.get(i, j).is_exact();
    }
  for (size_t k = 1; k < out.size(); ++k)
    EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&](float d) { return std::fabs(d - out[k]) < 1e-4; }))
        << out[k];
  // Ten pairs start undecided, and each one drawn leaves the count once, however often it is drawn
  // again.
  EXPECT_EQ(matrix._nb_undecided, 10 - exact_pairs);
  // A pair counts for both of its structures, hence the factor two.
  EXPECT_EQ(std::accumulate(matrix._undecided_per_structure.begin(), matrix._undecided_per_structure.end(), 0),
            2 * matrix._nb_undecided);
}

// A pair already decided by bounds has left the counts: measuring it again
// must not count it a second time.
TEST(Sample, PairDecidedByBoundsIsNotCountedAgain) {
  std::srand(3);
  DistMatrix matrix(scaled_triangles({1.0f, 4.0f}), 1.0f);
  // The bounds 1.5 and 2.5 both exceed the clustering distance 1, so the pair is decided without
  // being exact. The counters are set by hand to match that state.
  matrix.get(0, 1) = DistRange(1.5f, 2.5f, 1.0f);
  matrix._nb_undecided = 0;
  matrix._undecided_per_structure = {0, 0};
  std::vector<float> out;
  testing::internal::CaptureStdout();
  matrix.sample(out);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(matrix.get(0, 1).is_exact());
  // Scales 1 and 4 are 3 apart, which gives a distance of 2.
  EXPECT_NEAR(matrix.get(0, 1)._mini, 2.0f, 1e-5);
  EXPECT_EQ(matrix._nb_undecided, 0);
  EXPECT_EQ(matrix._undecided_per_structure, (std::vector<int>{0, 0}));
}

TEST(Sample, AverageOfTheSamplesIsAnnounced) {
  std::srand(5);
  DistMatrix matrix = hand_matrix(2, 1.0f);
  matrix.get(0, 1) = DistRange(3.0f);
  testing::internal::CaptureStdout();
  const float avg = matrix.rand_sample_avg_rmsd();
  const auto lines = test_support::split_lines(testing::internal::GetCapturedStdout());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "sampling for rand_sample_avg_rmsd:");
  // Half the draws are a structure with itself (0), half the pair (3).
  EXPECT_GT(avg, 0.9f);
  EXPECT_LT(avg, 2.1f);
}

// Two structures 3 apart: about half the samples are 0, half 3.
TEST(FindClusteringDistance, QuantileMedianAndHistogramOfTheSamples) {
  std::srand(13);
  DistMatrix matrix = hand_matrix(2, 1.0f);
  matrix.get(0, 1) = DistRange(3.0f);
  float med = -1.0f;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // A ratio of 0 selects the default of 0.05, as the first printed line says. About half the
  // samples are 0, so the value at that ratio is 0 as well. The second argument is the width of
  // the histogram bins.
  const float low = matrix.find_clustering_distance(0.0f, 1.0f, &med);
  const std::string out = testing::internal::GetCapturedStdout();
  const auto histogram = test_support::split_lines(testing::internal::GetCapturedStderr());

  EXPECT_FLOAT_EQ(low, 0.0f);
  // The median is 1.5 only when zeros and threes are equally many, as the mean of the two middle
  // values.
  EXPECT_TRUE(med == 0.0f || med == 1.5f || med == 3.0f) << med;
  const auto lines = test_support::split_lines(out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "find_clustering_distance: using default cutoff ratio: 0.05");
  EXPECT_EQ(lines[1], "sampling distances...");
  // The number of samples is not fixed, so it is taken from the progress lines and compared with
  // the histogram's total.
  const int samples = 100 * count_lines(out, " - using 100 samples");

  // Bins of width 1 over [0, 3]: labels 0, 1, 2; the threes go to the last bin.
  ASSERT_EQ(histogram.size(), 4u);
  int zeros = 0, threes = 0;
  EXPECT_EQ(std::sscanf(histogram[0].c_str(), "0 %d", &zeros), 1) << histogram[0];
  EXPECT_EQ(histogram[1], "1 0");
  EXPECT_EQ(std::sscanf(histogram[2].c_str(), "2 %d", &threes), 1) << histogram[2];
  EXPECT_EQ(histogram[3], "");
  EXPECT_EQ(zeros + threes, samples);

  testing::internal::CaptureStdout();
  // At 0.95 the value falls among the threes, the upper half of the sorted samples.
  const float high = matrix.find_clustering_distance(0.95f, 0.0f, &med);
  testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(high, 3.0f);
}

// The ratio may be 0 but must stay below 1, so 1 itself is refused. Each case has its own message
// on standard output.
TEST(FindClusteringDistance, RatioOutsideZeroToOneIsRefused) {
  struct Case {
    float ratio;
    std::string out;
  };
  for (const Case& c : {Case{1.0f, "error: invalid cutoff_ratio: 1\n(must be < 1.0)\n"},
                        Case{-0.5f, "error: invalid cutoff_ratio: -0.5\n(must be >= 0.0)\n"}}) {
    TempDir dir;
    const auto result = test_support::run_in_child(dir.path(), [&c] {
      DistMatrix matrix = hand_matrix(2, 1.0f);
      float med = 0.0f;
      matrix.find_clustering_distance(c.ratio, 0.0f, &med);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST(Packing, MeanPairDistanceMeasuresOnlyWhatIsNotExact) {
  DistMatrix hand = hand_matrix(4, 1.0f);
  set_six_distances(hand);
  // The pairs of 0, 1 and 2 are 1, 2 and 4 apart, so the mean is 7/3.
  EXPECT_FLOAT_EQ(hand.compute_packing({0, 1, 2}), 7.0f / 3.0f);
  EXPECT_EQ(hand._nb_ca_rmsd, 0);
  // An empty group gives 0, but a single member has no pair to divide by and gives NaN.
  EXPECT_FLOAT_EQ(hand.compute_packing({}), 0.0f);
  EXPECT_TRUE(std::isnan(hand.compute_packing({2})));

  DistMatrix measured(scaled_triangles(grouped_scales), 1.0f);
  // Scales 1, 5 and 9 give 8/3, 16/3 and 8/3, with a mean of about 3.56.
  EXPECT_NEAR(measured.compute_packing({0, 2, 4}),
              (triangle_distance(1, 5) + triangle_distance(1, 9) + triangle_distance(5, 9)) / 3.0f, 1e-4);
  // The measured distances are stored as exact, while the undecided count remains at 10.
  EXPECT_TRUE(measured.get(2, 4).is_exact());
  EXPECT_EQ(measured._nb_undecided, 10);
}

TEST(Packing, EstimateAveragesBothBoundsWithoutMeasuring) {
  DistMatrix matrix = hand_matrix(4, 1.0f);
  set_six_distances(matrix);
  // Replaces the exact 4 by bounds, so the low mean is (1 + 2 + 3.5) / 3 and the high one (1 + 2 +
  // 4.5) / 3.
  matrix.get(1, 2) = DistRange(3.5f, 4.5f, 1.0f);
  double lo = -1.0, hi = -1.0;
  matrix.estimate_packing({0, 1, 2}, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 6.5 / 3.0);
  EXPECT_DOUBLE_EQ(hi, 7.5 / 3.0);
  matrix.estimate_packing({}, &lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(matrix._nb_ca_rmsd, 0);
}

// The first listed member acts as the centre. For all four, the distances from structure 0 add up
// to 6, giving 16 / (4 * 6). A lone centre has a distance sum of 0, so its density is infinite.
TEST(Density, SquaredSizeOverNTimesTheDistancesToTheCentre) {
  DistMatrix matrix = hand_matrix(4, 1.0f);
  set_six_distances(matrix);
  EXPECT_FLOAT_EQ(matrix.compute_D({0, 1, 2, 3}), 16.0f / (4.0f * 6.0f));
  EXPECT_FLOAT_EQ(matrix.compute_D({1, 2}), 4.0f / (4.0f * 4.0f));
  EXPECT_FLOAT_EQ(matrix.compute_D({}), 0.0f);
  EXPECT_TRUE(std::isinf(matrix.compute_D({3})));
}

// The average sampled distance A is taken once per process: the second matrix
// samples nothing, and the ratios follow (m / n) / (mean / A).
TEST(Density, RelativeDensitySamplesTheAverageOnce) {
  TempDir dir;
  // A child process starts without a stored average, so earlier tests in this program cannot
  // affect how often sampling is announced.
  const auto result = test_support::run_in_child(dir.path(), [] {
    std::srand(17);
    DistMatrix pair = hand_matrix(2, 1.0f);
    pair.get(0, 1) = DistRange(3.0f);
    const float first = pair.compute_D_ovrin({0, 1});
    DistMatrix four = hand_matrix(4, 1.0f);
    set_six_distances(four);
    const float second = four.compute_D_ovrin({0, 1, 2});
    // Nine significant digits carry a float through text without loss.
    std::printf("values %.9g %.9g\n", first, second);
  });
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(count_lines(result.out, "sampling for rand_sample_avg_rmsd:"), 1);
  float first = 0.0f, second = 0.0f;
  ASSERT_EQ(std::sscanf(result.out.substr(result.out.find("values")).c_str(), "values %f %f", &first, &second), 2);
  // first = (2/2) / ((3/2) / A); second = (3/4) / ((1+2)/3 / A).
  const float average = first * 1.5f;
  EXPECT_NEAR(second, 0.75f * average, 1e-5);
}

TEST(Energies, StatisticsPerEnergyOverTheMembers) {
  DistMatrix matrix = hand_matrix(3, 1.0f);
  // One row per structure and one column per energy; the output has one line per column.
  matrix._energies = {{3.0f, -1.0f}, {1.0f, 2.0f}, {2.0f, 0.5f}};
  matrix._nb_energies = 2;
  std::ostringstream out;
  matrix.display_energy(out, {0, 1, 2});
  EXPECT_EQ(out.str(), "min: 1 max: 3 avg: 2 med: 2\nmin: -1 max: 2 avg: 0.5 med: 0.5\n");
  std::ostringstream two;
  // Only the listed structures count: the second energy has 0.5 and -1, so its mean and median are
  // both -0.25. An empty group prints nothing.
  matrix.display_energy(two, {2, 0});
  EXPECT_EQ(two.str(), "min: 2 max: 3 avg: 2.5 med: 2.5\nmin: -1 max: 0.5 avg: -0.25 med: -0.25\n");
  std::ostringstream none;
  matrix.display_energy(none, {});
  EXPECT_EQ(none.str(), "");
}

TEST(Utilities, MedianAverageAndSort) {
  struct Case {
    std::vector<float> values;
    float median;
    float average;
  };
  // An even count averages the two middle values: -1, 0.5, 2 and 10 give a median of 1.25 and a
  // mean of 11.5 / 4. Empty input gives 0 for both.
  for (Case c : {Case{{}, 0.0f, 0.0f}, Case{{1, 3}, 2.0f, 2.0f}, Case{{1, 2, 9}, 2.0f, 4.0f},
                 Case{{-1, 0.5f, 2, 10}, 1.25f, 2.875f}}) {
    EXPECT_FLOAT_EQ(median(c.values), c.median);
    EXPECT_FLOAT_EQ(average(c.values), c.average);
  }
  std::vector<float> v{3, -1, 2, -1};
  sort(v);
  EXPECT_EQ(v, (std::vector<float>{-1, -1, 2, 3}));
}

// With 2000 draws over seven values, missing one by chance is practically impossible, so seeing
// all seven shows that both 0 and 6 are reachable.
TEST(Utilities, RandomIndexCoversZeroToHiExclusive) {
  std::srand(19);
  std::set<size_t> seen;
  for (int k = 0; k < 2000; ++k) {
    const size_t r = rand_between(0, 7);
    ASSERT_LT(r, 7u);
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 7u);
}

}  // namespace
