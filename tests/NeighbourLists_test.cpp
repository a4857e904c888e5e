#include "kernels/NeighbourLists.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/DistMatrix.hh"
#include "road/FragmentCluster.hh"
#include "support/ca_coordinates.hh"

namespace {

using Clusters = std::vector<std::vector<int>>;

// n structures of one atom each; the tests set the intervals themselves.
std::map<std::string, std::vector<float>> placeholders(std::size_t n) {
  std::map<std::string, std::vector<float>> xyz;
  for (std::size_t k = 0; k < n; ++k) xyz["s" + std::to_string(1000 + k)] = {0.0f, 0.0f, 0.0f};
  return xyz;
}

// The reference: get_biggest_cluster over the remaining structures, the
// members taken out after each call, as fragment clustering asks for them.
Clusters by_repeated_scan(DistMatrix& matrix) {
  Clusters clusters;
  std::vector<int> remaining = matrix.get_all_PDBs_index();
  while (!remaining.empty()) {
    std::vector<int> cluster;
    std::vector<std::vector<int>> ties;
    matrix.get_biggest_cluster(remaining, cluster, ties);
    for (const int member : cluster) remove(remaining, member);
    clusters.push_back(cluster);
  }
  return clusters;
}

// Neighbour lists read from the stored upper bounds, as the scan reads them.
NeighbourLists lists_of(DistMatrix& matrix) {
  const std::size_t n = matrix.get_nb_PDBs();
  NeighbourLists lists(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<int> lower;
    for (std::size_t i = 0; i < j; ++i)
      if (matrix._clustering_distance >= matrix.get(i, j)._maxi) lower.push_back(static_cast<int>(i));
    lists.set_lower(j, lower);
  }
  lists.complete();
  return lists;
}

TEST(NeighbourLists, CompletedListsAreSymmetricAscendingAndSplitAtTheStructure) {
  NeighbourLists lists(5);
  lists.set_lower(1, {0});
  lists.set_lower(3, {0, 2});
  lists.set_lower(4, {1, 3});
  lists.complete();
  const std::vector<std::vector<int>> expected = {{1, 3}, {0, 4}, {3}, {0, 2, 4}, {1, 3}};
  const std::vector<std::size_t> expected_lower = {0, 1, 0, 2, 2};
  ASSERT_EQ(lists.size(), 5u);
  for (std::size_t s = 0; s < 5; ++s) {
    EXPECT_EQ(std::vector<int>(lists.of(s).begin(), lists.of(s).end()), expected[s]) << s;
    EXPECT_EQ(lists.nb_lower(s), expected_lower[s]) << s;
  }
}

// Items run at once, one thread each, started in descending order.
void on_threads(std::size_t count, const std::function<void(std::size_t)>& body) {
  std::vector<std::jthread> threads;
  for (std::size_t item = count; item-- > 0;) threads.emplace_back(body, item);
}

// Random relations on both sides of the density where the table of bits
// becomes the smaller form, at sizes around whole words of bits: every list
// comes out as set, whichever form holds it, completed on one thread or on
// several.
TEST(NeighbourLists, BothFormsHoldTheRelationAsSet) {
  std::mt19937 random(3);
  bool seen_lists = false, seen_bits = false;
  for (const std::size_t n : {2u, 63u, 64u, 65u, 130u, 200u, 700u}) {
    for (const double density : {0.005, 0.02, 0.05, 0.5, 1.0}) {
      std::bernoulli_distribution near(density);
      std::vector<std::vector<int>> expected(n);
      NeighbourLists lists(n), threaded(n);
      for (std::size_t j = 0; j < n; ++j) {
        std::vector<int> lower;
        for (std::size_t i = 0; i < j; ++i)
          if (near(random)) lower.push_back(static_cast<int>(i));
        for (const int i : lower) expected[static_cast<std::size_t>(i)].push_back(static_cast<int>(j));
        expected[j].insert(expected[j].begin(), lower.begin(), lower.end());
        lists.set_lower(j, lower);
        threaded.set_lower(j, lower);
      }
      for (std::size_t s = 0; s < n; ++s) std::sort(expected[s].begin(), expected[s].end());
      lists.complete();
      threaded.complete(on_threads);
      (lists.as_bits() ? seen_bits : seen_lists) = true;
      for (const NeighbourLists* completed : {&lists, &threaded}) {
        for (std::size_t s = 0; s < n; ++s) {
          const auto of_s = completed->of(s);
          ASSERT_EQ(std::vector<int>(of_s.begin(), of_s.end()), expected[s]) << n << " " << density << " " << s;
          const auto below = std::count_if(expected[s].begin(), expected[s].end(),
                                           [&](int t) { return static_cast<std::size_t>(t) < s; });
          ASSERT_EQ(completed->nb_lower(s), static_cast<std::size_t>(below)) << n << " " << density << " " << s;
        }
      }
    }
  }
  EXPECT_TRUE(seen_lists);
  EXPECT_TRUE(seen_bits);
}

TEST(ExtractClusters, HandPickedTieBreaks) {
  struct Case {
    std::string what;
    std::size_t n;
    std::vector<std::pair<int, int>> neighbour_pairs;
    Clusters expected;
  };
  const std::vector<Case> cases = {
      {"no structure", 0, {}, {}},
      {"one structure", 1, {}, {{0}}},
      {"no neighbours: singletons in order", 3, {}, {{0}, {1}, {2}}},
      // 0-1 and 2-3 both reach size 2; pair (0, 1) comes first, list 0 wins.
      {"equal growth in one pair: the earlier position", 4, {{0, 1}, {2, 3}}, {{0, 1}, {2, 3}}},
      // Degrees 1, 2, 1: the middle one is the centre.
      {"chain", 3, {{0, 1}, {1, 2}}, {{1, 0, 2}}},
      // 3 has neighbours 0 and 1 and reaches size 3 at pair (1, 3); 0 has
      // neighbours 2 and 3 and reaches size 3 at pair (0, 3), earlier.
      {"first to reach the size", 4, {{0, 2}, {0, 3}, {1, 3}}, {{0, 2, 3}, {1}}},
      // 4 reaches size 3 at (2, 4); 0 with neighbours 1 and 3 at (0, 3), earlier.
      {"last pair decides, not the neighbours' order", 5, {{0, 1}, {0, 3}, {2, 4}, {3, 4}}, {{0, 1, 3}, {2, 4}}},
      // 4 (neighbours 0, 1) reaches size 3 at (1, 4), before 2 (neighbours
      // 3, 5) does at (2, 5): the later structure wins.
      {"a later structure that got there first", 6, {{0, 4}, {1, 4}, {2, 3}, {2, 5}}, {{4, 0, 1}, {2, 3, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NeighbourLists lists(c.n);
    std::vector<std::vector<int>> lower(c.n);
    for (const auto& [a, b] : c.neighbour_pairs)
      lower[static_cast<std::size_t>(std::max(a, b))].push_back(std::min(a, b));
    for (std::size_t j = 0; j < c.n; ++j) {
      std::sort(lower[j].begin(), lower[j].end());
      lists.set_lower(j, lower[j]);
    }
    lists.complete();
    EXPECT_EQ(extract_clusters(lists), c.expected);
  }
}

// Random tables over a few distinct distances, the radius among them, so
// that ties in size and distances equal to the radius are everywhere.
TEST(ExtractClusters, EqualsTheRepeatedScanOnRandomTables) {
  std::mt19937 random(7);
  const std::vector<float> distances = {0.25f, 0.5f, 1.0f, 1.5f, 3.0f};
  const float radius = 1.0f;
  for (int trial = 0; trial < 600; ++trial) {
    const std::size_t n = 1 + random() % 70;
    // Share of pairs at or below the radius, from none to all.
    const double density = std::vector<double>{0.0, 0.03, 0.1, 0.3, 0.6, 0.9, 1.0}[random() % 7];
    DistMatrix matrix(placeholders(n), radius);
    std::bernoulli_distribution near(density);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const float d = near(random) ? distances[random() % 3] : distances[3 + random() % 2];
        matrix.get(i, j) = DistRange(d);
      }
    ASSERT_EQ(extract_clusters(lists_of(matrix)), by_repeated_scan(matrix))
        << "trial " << trial << ", n " << n << ", density " << density;
  }
}

// Larger sparse tables, kept as lists below about one neighbour pair in 32
// and as bits above.
TEST(ExtractClusters, EqualsTheRepeatedScanInBothForms) {
  std::mt19937 random(5);
  bool seen_lists = false, seen_bits = false;
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 130 + random() % 270;
    const double density = std::vector<double>{0.002, 0.008, 0.02, 0.06, 0.3}[random() % 5];
    DistMatrix matrix(placeholders(n), 1.0f);
    std::bernoulli_distribution near(density);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) matrix.get(i, j) = DistRange(near(random) ? 1.0f : 2.0f);
    const NeighbourLists lists = lists_of(matrix);
    (lists.as_bits() ? seen_bits : seen_lists) = true;
    ASSERT_EQ(extract_clusters(lists), by_repeated_scan(matrix))
        << "trial " << trial << ", n " << n << ", density " << density;
  }
  EXPECT_TRUE(seen_lists);
  EXPECT_TRUE(seen_bits);
}

// Blocks of mutual neighbours joined by a few bridges: many candidates of
// the same size, whose winner only the order of their last pairs decides.
TEST(ExtractClusters, EqualsTheRepeatedScanOnTiedBlocks) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 4 + random() % 60;
    const std::size_t blocks = 1 + random() % 6;
    std::vector<std::size_t> block(n);
    for (auto& b : block) b = random() % blocks;
    DistMatrix matrix(placeholders(n), 1.0f);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const bool bridge = random() % 25 == 0;
        matrix.get(i, j) = DistRange(block[i] == block[j] || bridge ? 1.0f : 2.0f);
      }
    ASSERT_EQ(extract_clusters(lists_of(matrix)), by_repeated_scan(matrix)) << "trial " << trial;
  }
}

TEST(ExtractClusters, EqualsTheRepeatedScanOnRealWindows) {
  struct Case {
    std::string set;
    std::size_t first;
    std::size_t models;
  };
  const std::vector<Case> cases = {{"ubq_xray_46", 20, 46}, {"ubq_nmr_398", 5, 200}, {"ctf_decoys_629", 30, 250}};
  for (const Case& c : cases) {
    std::map<std::string, std::vector<float>> windows;
    for (const auto& file : test_support::model_files(c.set)) {
      if (windows.size() == c.models) break;
      windows[file.filename().string()] = test_support::centred_window(test_support::read_ca(file), c.first, 17);
    }
    for (const float radius : {0.3f, 0.7f, 1.0f, 2.0f, 4.0f}) {
      SCOPED_TRACE(c.set + " radius " + std::to_string(radius));
      NeighbourLists neighbours;
      DistMatrix matrix(windows, radius, neighbours);
      EXPECT_EQ(extract_clusters(neighbours), by_repeated_scan(matrix));
    }
  }
}

}  // namespace
