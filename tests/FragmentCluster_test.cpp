/*
 * Tests how windows of poses, kept by name, become centred CA coordinates, then clusters around a
 * centre, then counts per cluster and at last a selection of templates. The helpers build helices
 * whose radius decides the cluster and whose small noise sets the distances inside it; real
 * ensembles are checked against a separate superposition and a plain restatement of the clustering
 * rule. Poses have to be set before clustering, and clustering has to run before counts are
 * divided or templates picked. Fatal paths run in a child process through death tests, so one
 * object can serve several of them.
 */
#include "road/FragmentCluster.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "engine/DistMatrix.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

using core::conformation::Atom;
using core::conformation::Residue;
using core::pose::Pose;
using numeric::xyzVector;
using testing::ExitedWithCode;
using Windows = std::map<std::string, Pose>;

xyzVector shifted(const xyzVector& p, double dx, double dy, double dz) { return {p.x() + dx, p.y() + dy, p.z() + dz}; }

// A protein residue whose CA is not its first atom, so that the CA has to be
// found by name.
Residue protein_residue(const xyzVector& ca) {
  return Residue("ALA", 'A', true,
                 {Atom("N", "N", shifted(ca, -1.2, 0.6, 0.1)), Atom("CA", "C", ca),
                  Atom("C", "C", shifted(ca, 1.3, 0.5, -0.2)), Atom("CB", "C", shifted(ca, 0.2, -1.5, 0.4))},
                 {"A", 0, ' '});
}

// A calcium ion: its one atom is named CA but belongs to no protein residue.
Residue calcium_ion(const xyzVector& position) {
  // The atom name is the same as in protein_residue, so a search by atom name alone would take
  // this ion for a CA; the flag and the residue name are what differ.
  return Residue("CA", 'X', false, {Atom("CA", "CA", position)}, {"B", 0, ' '});
}

Pose window_of(const std::vector<xyzVector>& cas) {
  Pose pose;
  for (const xyzVector& ca : cas) pose.append_residue(protein_residue(ca));
  return pose;
}

// CA positions of a pose in residue order.
std::vector<std::array<double, 3>> ca_positions(const Pose& pose) {
  std::vector<std::array<double, 3>> cas;
  // Residue numbers start at 1, hence the inclusive upper bound. The atom is looked up by name in
  // each residue because its index need not be the first.
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const Residue& residue = pose.residue(i);
    const xyzVector& ca = residue.xyz(residue.atom_index("CA"));
    cas.push_back({ca.x(), ca.y(), ca.z()});
  }
  return cas;
}

// Deterministic noise in [-amplitude, amplitude], independent of rand().
double noise(unsigned seed, double amplitude) {
  unsigned x = seed * 2654435761u + 12345u;
  x ^= x >> 13;
  x *= 1274126177u;
  x ^= x >> 16;
  // Unsigned arithmetic wraps by definition, so a seed gives the same value on each run. The
  // remainder runs from 0 to 100000, which reaches both ends of the range: 0 gives -amplitude,
  // 50000 gives 0 and 100000 gives +amplitude.
  return amplitude * (2.0 * (x % 100001) / 100000.0 - 1.0);
}

// 17 CA atoms on a helix of the given radius, each moved by a small noise
// that depends on variant. Windows of radii 1.5 apart are more than 1 Å apart
// after superposition; variants of one radius lie within 0.15 Å.
Pose helix_window(double radius, unsigned variant) {
  std::vector<xyzVector> cas;
  for (unsigned i = 0; i < 17; ++i) {
    // A turn of 100 degrees and the rise of 1.5 Å per residue used below are those of an alpha
    // helix. Changing the radius alone changes the shape, which superposition cannot undo.
    const double angle = i * 100.0 * std::numbers::pi / 180.0;
    // Each atom takes three seeds, so 17 atoms use the offsets 0 to 50 from variant * 1000.
    // Variant 1 has 1000 to 1050 and variant 2 has 2000 to 2050, so variants share no seed. A
    // window of 334 atoms would run into the next variant's range.
    const unsigned seed = variant * 1000 + i * 3;
    cas.push_back({radius * std::cos(angle) + noise(seed, 0.05), radius * std::sin(angle) + noise(seed + 1, 0.05),
                   1.5 * i + noise(seed + 2, 0.05)});
  }
  return window_of(cas);
}

std::string group_member(std::size_t group, std::size_t member) {
  std::ostringstream name;
  // Padding to four digits makes the byte order of the names the order of the member numbers,
  // g0_0009 before g0_0010, for groups of up to 10000. The first member of a group is therefore
  // also its first candidate in the clustering scan.
  name << "g" << group << "_" << std::setw(4) << std::setfill('0') << member;
  return name.str();
}

// Group k holds sizes[k] variants of helix shape k, named "g<k>_<nnnn>", so
// that with a radius of 0.5 group k becomes cluster k (sizes not increasing).
Windows helical_groups(const std::vector<std::size_t>& sizes) {
  Windows windows;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    for (std::size_t j = 0; j < sizes[k]; ++j) {
      // Groups start 10000 variants apart, so their noise differs as long as a group is no larger
      // than that. Radii come out as 2.3, 3.8 and 5.3 for k = 0, 1 and 2.
      windows[group_member(k, j)] = helix_window(2.3 + 1.5 * k, static_cast<unsigned>(k * 10000 + j));
    }
  }
  return windows;
}

FragmentCluster clustered(const Windows& windows, float radius) {
  FragmentCluster cluster;
  cluster.set_poses(windows);
  // Clustering works on the poses set just before. Without any it ends the process, as the
  // NoWindows test shows.
  cluster.do_clustering_using_kestrune(radius);
  return cluster;
}

FragmentCluster clustered_groups(const std::vector<std::size_t>& sizes) {
  return clustered(helical_groups(sizes), 0.5f);
}

// Takes a copy, so a temporary from clustered() can be passed and the caller's object stays as it
// was.
std::vector<std::size_t> cluster_sizes(FragmentCluster cluster) {
  std::vector<std::size_t> sizes;
  for (const auto& [number, members] : cluster.get_clusters_info()) sizes.push_back(members.size());
  return sizes;
}

// The fatal line of this unit: any line number, then the text as given.
std::string fatal_line(const std::string& separator, const std::string& text) {
  // Death test matchers search for a pattern anywhere in stderr, so the anchors are what make the
  // message the whole output. The loop puts a backslash before characters a regular expression
  // would read specially, such as the full stop that ends a message. The separator goes in as
  // given and must hold none of them.
  std::string escaped;
  for (const char c : text) {
    if (std::string(".[]()*+?^$|\\{}").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return "^fatal: src/FragmentCluster" + separator + "[0-9]+" + escaped + "\n$";
}

// ---------------------------------------------------------------------------
// Normalised coordinates

TEST(FragmentClusterCoordinates, ProteinCaAtomsCentredInSinglePrecision) {
  // Seventeen CA atoms far from the origin with many digits, where the float
  // sums round away from the double sums; a calcium ion named CA in between.
  std::vector<xyzVector> cas;
  for (int i = 0; i < 17; ++i) {
    cas.push_back({1234.5678912 + 3.7123457 * i, -987.6543219 + 1.9876543 * i * (i % 3), 4321.1234567 - 2.3456789 * i});
  }
  Pose pose;
  for (std::size_t i = 0; i < cas.size(); ++i) {
    // The ion goes in before the sixth protein residue. Taken for a CA it would give 54 values
    // instead of 51 and pull the centroid away.
    if (i == 5) pose.append_residue(calcium_ion({1000.0, 1000.0, 1000.0}));
    pose.append_residue(protein_residue(cas[i]));
  }

  // Single precision as prescribed, and two recipes it must differ from: all
  // in double, and float coordinates around a centroid summed in double.
  std::vector<float> expected, all_double, double_sum;
  float sums[3] = {0, 0, 0};
  double double_sums[3] = {0, 0, 0};
  for (const xyzVector& p : cas) {
    const double c[3] = {p.x(), p.y(), p.z()};
    for (int d = 0; d < 3; ++d) {
      // Each value is narrowed before it is added, and the additions run in residue order. Float
      // addition is not associative, so another order or a later narrowing can change the last
      // bits, and the comparison below is exact.
      sums[d] += static_cast<float>(c[d]);
      double_sums[d] += c[d];
    }
  }
  const float n = 17.0f;
  for (const xyzVector& p : cas) {
    const double c[3] = {p.x(), p.y(), p.z()};
    for (int d = 0; d < 3; ++d) {
      expected.push_back(static_cast<float>(c[d]) - sums[d] / n);
      all_double.push_back(static_cast<float>(c[d] - double_sums[d] / 17.0));
      double_sum.push_back(static_cast<float>(static_cast<float>(c[d]) - double_sums[d] / 17.0));
    }
  }
  // Guards the fixture: if the recipes gave equal numbers here, the checks below would pass for an
  // implementation in the wrong precision too.
  ASSERT_NE(expected, all_double) << "fixture does not tell single from double precision";
  ASSERT_NE(expected, double_sum) << "fixture does not tell float sums from double sums";

  FragmentCluster cluster(Windows{{"m1", pose}});
  // The leftover value shows that the output vector is replaced, not appended to: appending would
  // give 52 values.
  std::vector<float> xyz = {42.0f};
  cluster.get_normalized_ca_xyz_from_pose(pose, xyz);
  ASSERT_EQ(xyz.size(), 3 * cas.size());
  // EXPECT_EQ on floats asks for equal values, where EXPECT_FLOAT_EQ would let a few units in the
  // last place through and hide a change of precision.
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(xyz[k], expected[k]) << "coordinate " << k;

  EXPECT_EQ(cluster.get_coordinates("m1"), expected);
  // The map starts with a stale entry for a known window and one for an unknown name. The first
  // has to be overwritten, the second left alone.
  std::map<std::string, std::vector<float>> by_name = {{"m1", {1.0f}}, {"other", {2.0f}}};
  cluster.get_normalized_ca_xyz_from_poses(by_name);
  EXPECT_EQ(by_name["m1"], expected);
  EXPECT_EQ(by_name["other"], std::vector<float>{2.0f});
}

// Ions without a protein CA, a pose without residues and a name that was not set give an empty
// vector rather than an error. The vector passed in starts with three values, so it has to be
// cleared even when nothing is found.
TEST(FragmentClusterCoordinates, EmptyWithoutProteinCa) {
  Pose ions;
  ions.append_residue(calcium_ion({1, 2, 3}));
  ions.append_residue(calcium_ion({4, 5, 6}));
  FragmentCluster cluster(Windows{{"ions", ions}, {"none", Pose()}});
  std::vector<float> xyz = {1.0f, 2.0f, 3.0f};
  cluster.get_normalized_ca_xyz_from_pose(ions, xyz);
  EXPECT_TRUE(xyz.empty());
  EXPECT_TRUE(cluster.get_coordinates("none").empty());
  EXPECT_TRUE(cluster.get_coordinates("never set").empty());
}

TEST(FragmentClusterCoordinatesDeathTest, NoWindows) {
  FragmentCluster cluster;
  // Setting an empty map returns normally; the process ends only when coordinates or clusters are
  // asked for.
  cluster.set_poses({});
  std::map<std::string, std::vector<float>> by_name;
  EXPECT_EXIT(cluster.get_normalized_ca_xyz_from_poses(by_name), ExitedWithCode(1),
              fatal_line(" line: ", " empty models."));
  EXPECT_EXIT(cluster.do_clustering_using_kestrune(1.0f), ExitedWithCode(1), fatal_line(" line: ", " empty models."));
}

TEST(FragmentClusterCoordinatesDeathTest, WindowsOfDifferentCaCountsAreNamed) {
  // Three CA atoms against two. Superposition pairs atoms one to one, so the counts must agree,
  // and the message has to name the window that departs.
  FragmentCluster cluster(Windows{{"full", window_of({{0, 0, 0}, {3.8, 0, 0}, {7.6, 0, 0}})},
                                  {"short", window_of({{0, 0, 0}, {3.8, 0, 0}})}});
  EXPECT_EXIT(cluster.do_clustering_using_kestrune(1.0f), ExitedWithCode(1),
              "fatal: src/FragmentCluster [0-9]+ .*'short'");
}

TEST(FragmentClusterCoordinatesDeathTest, WindowWithoutCaStopsTheMatrix) {
  Pose ions;
  ions.append_residue(calcium_ion({1, 2, 3}));
  FragmentCluster cluster(Windows{{"ions", ions}});
  // EXPECT_DEATH accepts a signal or a nonzero exit, unlike the EXPECT_EXIT checks for status 1,
  // so the failed condition is recognised by its text.
  EXPECT_DEATH(cluster.do_clustering_using_kestrune(1.0f), "size_xyz > 0");
}

// ---------------------------------------------------------------------------
// Clustering

// The biggest-cluster rule over a full distance table: the candidate whose
// neighbour list first reaches the largest size in the (p, q) pair scan, the
// earlier one of a pair when both grow to it together.
std::vector<std::vector<std::size_t>> scan_rule_clusters(const std::vector<std::vector<double>>& distance,
                                                         double radius) {
  std::vector<std::size_t> remaining(distance.size());
  for (std::size_t k = 0; k < remaining.size(); ++k) remaining[k] = k;
  std::vector<std::vector<std::size_t>> clusters;
  while (!remaining.empty()) {
    std::vector<std::vector<std::size_t>> lists;
    // A list begins with its own candidate, so each round takes away at least one index and the
    // outer loop ends. It also puts the centre first in its cluster.
    for (const std::size_t c : remaining) lists.push_back({c});
    // If no pair lies within the radius these starting values stand, and the earliest remaining
    // candidate becomes a cluster of one.
    std::size_t best = 0, best_size = 1;
    for (std::size_t p = 0; p + 1 < remaining.size(); ++p) {
      for (std::size_t q = p + 1; q < remaining.size(); ++q) {
        if (distance[remaining[p]][remaining[q]] > radius) continue;
        lists[p].push_back(remaining[q]);
        lists[q].push_back(remaining[p]);
        // Take 0-1 and 1-2 within the radius but not 0-2. Pair (0, 1) brings both lists to two,
        // and the tie makes 0 the best. Pair (1, 2) brings list 1 to three, so 1 takes over and
        // the cluster is {1, 0, 2}. The strict comparison below keeps an earlier candidate when a
        // later one merely equals its size.
        const std::size_t longer = lists[p].size() >= lists[q].size() ? p : q;
        if (lists[longer].size() > best_size) {
          best = longer;
          best_size = lists[longer].size();
        }
      }
    }
    // After the centre the neighbours stand by rising index. Erasing keeps the order of the rest,
    // so ties in the next round still go to the earliest one.
    clusters.push_back(lists[best]);
    for (const std::size_t member : lists[best]) std::erase(remaining, member);
  }
  return clusters;
}

// model_step takes one file out of that many from the sorted directory. The residue numbers first
// and last are both included: 22 to 38 is a window of 17.
struct RealWindowCase {
  const char* set;
  std::size_t model_step;
  std::size_t first;
  std::size_t last;
  // The radius is taken in the widest gap between measured distances in this
  // range, so that rounding differences decide no neighbourhood.
  double lowest_radius;
  double highest_radius;
};

TEST(FragmentClusterClustering, RealWindowsAgreeWithIndependentSuperposition) {
  const std::vector<RealWindowCase> cases = {
      // NMR ensembles, each in its own frame: a strand-rich window and the helix.
      {"ubq_nmr_398", 6, 1, 17, 0.3, 0.9},
      {"ubq_nmr_398", 6, 22, 38, 0.35, 0.6},
      // Diverse decoys.
      {"ctf_decoys_629", 8, 10, 26, 0.8, 2.5},
  };
  for (const RealWindowCase& c : cases) {
    const std::string what = std::string(c.set) + " window " + std::to_string(c.first);
    const std::filesystem::path models = test_support::shared_data() / c.set / "models";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(models)) files.push_back(entry.path().filename());
    // A directory iterator promises no order, and model_step picks by position, so without sorting
    // the chosen models would depend on the file system.
    std::sort(files.begin(), files.end());
    Windows windows;
    for (std::size_t k = 0; k < files.size(); k += c.model_step) {
      Pose model;
      core::io::pdb::pose_from_pdb(model, (models / files[k]).string());
      windows[files[k].substr(0, files[k].size() - 4)] = Pose(model, c.first, c.last);
    }
    std::vector<std::string> names;
    // Names are taken in map order, so row k of the distance table is the k-th window by name, and
    // the reference scan meets candidates in name order.
    for (const auto& entry : windows) names.push_back(entry.first);
    std::vector<std::vector<double>> distance(names.size(), std::vector<double>(names.size(), 0.0));
    std::vector<double> sorted;
    for (std::size_t a = 0; a < names.size(); ++a) {
      for (std::size_t b = a + 1; b < names.size(); ++b) {
        distance[a][b] = distance[b][a] =
            test_support::kabsch_rmsd(ca_positions(windows[names[a]]), ca_positions(windows[names[b]]));
        sorted.push_back(distance[a][b]);
      }
    }
    std::sort(sorted.begin(), sorted.end());
    float radius = 0;
    double widest = 0;
    // Distances of 0.40, 0.42 and 0.50 would give a widest gap of 0.08 and a radius of 0.46. Both
    // ends of a gap must lie in the range of the case; if none qualifies, widest stays 0 and the
    // assertion below stops the test.
    for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
      const double gap = sorted[k + 1] - sorted[k];
      if (sorted[k] >= c.lowest_radius && sorted[k + 1] <= c.highest_radius && gap > widest) {
        widest = gap;
        radius = static_cast<float>((sorted[k] + sorted[k + 1]) / 2);
      }
    }
    // The radius is the middle of the gap, so a gap above 2e-4 leaves about 1e-4 or more on either
    // side. Distances that agree to the 1e-4 demanded below then fall on the same side of it, and
    // both methods see the same neighbours.
    ASSERT_GT(widest, 2e-4) << what;

    FragmentCluster cluster = clustered(windows, radius);
    const auto expected = scan_rule_clusters(distance, radius);
    const auto clusters = cluster.get_clusters_info();
    ASSERT_EQ(clusters.size(), expected.size()) << what;
    ASSERT_GT(expected.front().size(), 1u) << "fixture has no real cluster: " << what;
    int number = 0;
    for (const auto& [cluster_number, members] : clusters) {
      EXPECT_EQ(cluster_number, number);
      const auto& want = expected[static_cast<std::size_t>(number)];
      ASSERT_EQ(members.size(), want.size()) << "cluster " << number << " of " << what;
      for (std::size_t k = 0; k < members.size(); ++k) {
        EXPECT_EQ(members[k], names[want[k]]);
        // want[0] is the index of the centre, so this compares the stored distance with the
        // table's value for centre and member.
        EXPECT_NEAR(cluster.get_distance2center(members[k]), distance[want[0]][want[k]], 1e-4);
      }
      EXPECT_EQ(cluster.get_distance2center(members[0]), 0.0f);
      ++number;
    }
  }
}

TEST(FragmentClusterClustering, OneModel) {
  FragmentCluster cluster = clustered(Windows{{"only", helix_window(2.3, 1)}}, 1.0f);
  const std::map<int, std::vector<std::string>> expected = {{0, {"only"}}};
  EXPECT_EQ(cluster.get_clusters_info(), expected);
  EXPECT_EQ(cluster.get_distance2center("only"), 0.0f);
}

TEST(FragmentClusterClustering, DistanceEqualToRadiusIsNeighbour) {
  const Windows pair = {{"a", helix_window(2.3, 1)}, {"b", helix_window(2.3, 2)}};
  // A radius of 5.0 puts both windows in one cluster with "a" as centre, so this is the measured
  // distance between them. It must be above 0, or no smaller radius could be tried below.
  const float d = clustered(pair, 5.0f).get_distance2center("b");
  ASSERT_GT(d, 0.0f);
  EXPECT_EQ(cluster_sizes(clustered(pair, d)), std::vector<std::size_t>{2});
  // nextafter gives the largest float below d, the smallest step that has to split the pair.
  EXPECT_EQ(cluster_sizes(clustered(pair, std::nextafter(d, 0.0f))), (std::vector<std::size_t>{1, 1}));
}

TEST(FragmentClusterClustering, ByteOrderCentresAndTrailingSingletons) {
  // "m10" sorts before "m100" and "m9"; "s10" before "s9". The far windows of
  // shapes s9 and s10 end as one-member clusters after the bigger ones.
  const Pose copy = helix_window(2.3, 7);
  // The four windows of radius 2.3 are neighbours of one another, so "m10", the first by name, is
  // the first to reach a list of four and becomes the centre. The two one-member clusters at the
  // end are likewise numbered by name, "s10" before "s9".
  const Windows windows = {
      {"m9", helix_window(2.3, 1)},  {"m100", copy},
      {"m10", helix_window(2.3, 2)}, {"m11", copy},
      {"n1", helix_window(3.8, 3)},  {"n2", helix_window(3.8, 4)},
      {"s9", helix_window(5.3, 5)},  {"s10", helix_window(6.8, 6)},
  };
  FragmentCluster cluster = clustered(windows, 0.5f);
  const std::map<int, std::vector<std::string>> expected = {
      {0, {"m10", "m100", "m11", "m9"}}, {1, {"n1", "n2"}}, {2, {"s10"}}, {3, {"s9"}}};
  EXPECT_EQ(cluster.get_clusters_info(), expected);
  EXPECT_EQ(cluster.get_distance2center("s10"), 0.0f);
  EXPECT_EQ(cluster.get_distance2center("s9"), 0.0f);
  // Identical windows are equally far from the centre.
  EXPECT_EQ(cluster.get_distance2center("m100"), cluster.get_distance2center("m11"));
  EXPECT_GT(cluster.get_distance2center("m9"), 0.0f);
  EXPECT_LE(cluster.get_distance2center("m9"), 0.5f);
}

TEST(FragmentClusterClustering, NeverClusteredNameHasDistanceZero) {
  FragmentCluster cluster = clustered(Windows{{"a", helix_window(2.3, 1)}, {"b", helix_window(2.3, 2)}}, 1.0f);
  const float b = cluster.get_distance2center("b");
  // Zero is also the distance of a centre, so the value alone does not tell a centre from an
  // unknown name. The next check makes sure that asking left the stored distances alone.
  EXPECT_EQ(cluster.get_distance2center("stranger"), 0.0f);
  EXPECT_EQ(cluster.get_distance2center("b"), b);
}

TEST(FragmentClusterClustering, ParseClustersRecordsAndRemoves) {
  FragmentCluster cluster(helical_groups({3}));
  std::map<std::string, std::vector<float>> xyz;
  cluster.get_normalized_ca_xyz_from_poses(xyz);
  DistMatrix dm(xyz, 0.5f);
  dm.brute_init();
  // Indices count the windows in name order. The list {1, 2} makes window 1 the centre and 2 its
  // member; both leave the remaining indices wherever they stand, while 0 and 5 keep their order.
  // Cluster number 4 is stored as given, although no lower number exists.
  std::vector<int> remaining = {2, 0, 1, 5};
  cluster.parse_clusters(dm, {1, 2}, remaining, 4);
  EXPECT_EQ(remaining, (std::vector<int>{0, 5}));
  const std::map<int, std::vector<std::string>> expected = {{4, {"g0_0001", "g0_0002"}}};
  EXPECT_EQ(cluster.get_clusters_info(), expected);
  EXPECT_EQ(cluster.get_distance2center("g0_0001"), 0.0f);
  EXPECT_EQ(cluster.get_distance2center("g0_0002"), dm.get(1, 2)._maxi);
}

TEST(FragmentClusterClusteringDeathTest, ParseClustersFailures) {
  Windows windows = helical_groups({2});
  windows[""] = helix_window(2.3, 99);
  FragmentCluster cluster(windows);
  std::map<std::string, std::vector<float>> xyz;
  cluster.get_normalized_ca_xyz_from_poses(xyz);
  // The distances are not computed here, as brute_init is not called, so the pair (1, 2) has to be
  // refused. The lists of one and of no member end in messages of their own. Each call runs in a
  // child process, so the remaining indices are unchanged for the next one.
  DistMatrix unmeasured(xyz, 0.5f);
  std::vector<int> remaining = {0, 1, 2};
  EXPECT_EXIT(cluster.parse_clusters(unmeasured, {1, 2}, remaining, 0), ExitedWithCode(1),
              fatal_line(" ", " error in distance matrix."));
  EXPECT_EXIT(cluster.parse_clusters(unmeasured, {0}, remaining, 0), ExitedWithCode(1),
              fatal_line(" ", " empty pose name."));
  EXPECT_EXIT(cluster.parse_clusters(unmeasured, {}, remaining, 0), ExitedWithCode(1),
              fatal_line(" ", " unknown error."));
}

TEST(FragmentClusterClustering, RemoveErasesFirstOccurrence) {
  struct Case {
    std::vector<int> v;
    int value;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{3, 1, 4, 1, 5}, 1, {3, 4, 1, 5}},
      {{3, 1, 4}, 3, {1, 4}},
      {{3, 1, 4}, 9, {3, 1, 4}},
      {{}, 0, {}},
  };
  for (Case c : cases) {
    // Unlike std::remove, this function shortens the vector itself. The loop works on a copy of
    // each case because the call modifies it.
    remove(c.v, c.value);
    EXPECT_EQ(c.v, c.expected) << "value " << c.value;
  }
}

// ---------------------------------------------------------------------------
// Division of templates among clusters

struct DivisionCase {
  const char* what;
  std::vector<std::size_t> sizes;
  // A value of 1 means division in proportion to cluster size, and the test takes any other value
  // as equal division. get_selected_templates takes the same number as its second argument.
  unsigned long proportion;
  unsigned long number_of_fragment;
  unsigned long fragment_per_cluster;
  std::vector<int> counts;
  std::string output;
};

TEST(FragmentClusterSelection, Division) {
  const std::string repeated = "  warning: fragments are choosen repeatedly.\n";
  // In proportion, sizes 150, 100 and 50 with 200 templates give 100, 66.7 and 33.3, rounded to
  // 100, 67 and 33. Two clusters of 5 sharing 9 give 4.5 each, rounded to 5 and 5, so one is taken
  // back. With sizes 5, 4, 3 and 6 templates, the walk ends at 5 + 4 = 9; with 9 templates that
  // sum is not above the number, so the third cluster joins and the shares are 3.75, 3 and 2.25.
  const std::vector<DivisionCase> cases = {
      {"defaults, three clusters", {150, 100, 50}, 1, 200, 10, {100, 67, 33}, ""},
      {"halves rounded up, one removed from the first",
       {5, 5},
       1,
       9,
       10,
       {4, 5},
       "  warning: removed element from index: 0\n"},
      {"walk stops once past P clusters and above N",
       {5, 4, 3},
       1,
       6,
       1,
       {3, 3},
       "  warning: templates are selected from 2 clusters.\n"},
      {"a sum equal to N does not stop the walk",
       {5, 4, 3},
       1,
       9,
       1,
       {4, 3, 2},
       "  warning: templates are selected from 3 clusters.\n"},
      {"proportional, no templates", {3, 2}, 1, 0, 10, {0, 0}, ""},
      {"equal, one big cluster balanced up", {300}, 2, 200, 10, {200}, repeated},
      {"equal, small clusters whole, pair warned, single skipped",
       {12, 5, 3, 2, 1},
       2,
       22,
       10,
       {12, 5, 3, 2},
       "  warning: template is selected from singleton cluster.\n" + repeated},
      {"equal, walk ends past N", {10, 10, 10}, 2, 15, 10, {10, 10}, ""},
      {"equal, more clusters than P",
       {3, 3, 3},
       2,
       9,
       2,
       {3, 3, 3},
       "  warning: templates are selected from 3 clusters.\n" + repeated},
      {"equal, no templates", {3, 2}, 2, 0, 10, {}, ""},
  };
  for (const DivisionCase& c : cases) {
    FragmentCluster cluster = clustered_groups(c.sizes);
    // The expected counts only make sense if each group became one cluster, so this is settled
    // before the division is looked at.
    ASSERT_EQ(cluster_sizes(cluster), c.sizes) << c.what;
    std::vector<int> counts;
    testing::internal::CaptureStdout();
    if (c.proportion == 1) {
      cluster.divide_proportions(counts, c.number_of_fragment, c.fragment_per_cluster);
    } else {
      cluster.divide_equally(counts, c.number_of_fragment, c.fragment_per_cluster);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
    EXPECT_EQ(counts, c.counts) << c.what;
  }
}

TEST(FragmentClusterSelectionDeathTest, DivisionFailures) {
  FragmentCluster cluster = clustered_groups({3, 3});
  std::vector<int> counts;
  // Six windows cannot fill seven places in proportion, nor ten in equal shares, even when both
  // clusters are taken whole.
  EXPECT_EXIT(cluster.divide_proportions(counts, 7, 10), ExitedWithCode(1),
              fatal_line(" ", " # template fragments are less than required."));
  EXPECT_EXIT(cluster.divide_equally(counts, 10, 10), ExitedWithCode(1),
              fatal_line(" ", "  # fragments are not enough and increase # of fragments for cluster"));
}

// ---------------------------------------------------------------------------
// Random additions and removals

TEST(FragmentClusterSelection, RandomAdditionsNeverReachTheLastCluster) {
  FragmentCluster cluster = clustered_groups({5, 5, 5});
  std::srand(7);
  std::string expected;
  std::vector<int> want = {0, 1, 0};
  // Room is cluster size minus the count so far: 5 - 0, 5 - 1 and 5 - 0. The first two clusters
  // have nine places together, enough for the eight additions.
  std::vector<unsigned long> room = {5, 4, 5};
  for (int added = 0; added < 8; ++added) {
    // Repeats the expected draw: the modulus is the number of counts less one, so index 2 cannot
    // come up, and a full cluster causes another draw. One more or one less call of rand() would
    // shift the whole sequence.
    unsigned long index = static_cast<unsigned long>(std::rand()) % 2;
    while (room[index] == 0) index = static_cast<unsigned long>(std::rand()) % 2;
    want[index] += 1;
    expected += "  warning: added element at index: " + std::to_string(index) +
                "; current value: " + std::to_string(want[index]) + "; # max limit: " + std::to_string(room[index]) +
                "\n";
    // Room goes down after the line is built, because the reported limit is the room before the
    // addition.
    room[index] -= 1;
  }

  // The same seed again, so that the call under test sees the numbers used for the expectation.
  std::srand(7);
  std::vector<int> counts = {0, 1, 0};
  testing::internal::CaptureStdout();
  cluster.add_elements_randomly(counts, 8);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(counts, want);
  EXPECT_EQ(counts[2], 0);
}

TEST(FragmentClusterSelection, SingleCountDrawsIndexZero) {
  FragmentCluster cluster = clustered_groups({3});
  std::vector<int> counts = {1};
  testing::internal::CaptureStdout();
  // With a single count the rule of leaving out the last one would leave no index at all, so index
  // 0 is drawn. The count goes from 1 to 3, filling the cluster of three, and back to 2.
  cluster.add_elements_randomly(counts, 2);
  cluster.remove_elements_randomly(counts, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  warning: added element at index: 0; current value: 2; # max limit: 2\n"
            "  warning: added element at index: 0; current value: 3; # max limit: 1\n"
            "  warning: removed element from index: 0\n");
  EXPECT_EQ(counts, std::vector<int>{2});
}

TEST(FragmentClusterSelection, RandomRemovalsSkipTheLastCluster) {
  FragmentCluster cluster = clustered_groups({4, 4, 4});
  std::vector<int> counts = {4, 4, 4};
  testing::internal::CaptureStdout();
  cluster.remove_elements_randomly(counts, 6);
  const auto lines = test_support::split_lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(lines.size(), 6u);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "  warning: removed element from index: 0" ||
                line == "  warning: removed element from index: 1")
        << line;
  }
  // Which of the two clusters loses how many depends on the draws, so just their sum is fixed: 8 -
  // 6 = 2.
  EXPECT_EQ(counts[0] + counts[1], 2);
  EXPECT_EQ(counts[2], 4);
}

TEST(FragmentClusterSelectionDeathTest, NoRoomForAdditions) {
  const std::string no_room = fatal_line(" ", "  no cluster has room for more templates.");
  FragmentCluster single = clustered_groups({3});
  std::vector<int> full = {3};
  EXPECT_EXIT(single.add_elements_randomly(full, 1), ExitedWithCode(1), no_room);
  // Only the last cluster has room, and it is never drawn.
  FragmentCluster two = clustered_groups({3, 3});
  // The first cluster is full and the second has three free places. Drawing again until there is
  // room would go on without end here, so the call has to stop with the message.
  std::vector<int> first_full = {3, 0};
  EXPECT_EXIT(two.add_elements_randomly(first_full, 1), ExitedWithCode(1), no_room);
}

// ---------------------------------------------------------------------------
// Picking and the whole selection

// The cluster number of every member name of a clustered object.
std::map<std::string, int> cluster_of(FragmentCluster& cluster) {
  std::map<std::string, int> of;
  for (const auto& [number, members] : cluster.get_clusters_info()) {
    for (const std::string& name : members) of[name] = number;
  }
  return of;
}

TEST(FragmentClusterSelection, DefaultsPickDistinctMembersInProportion) {
  const Windows windows = helical_groups({150, 100, 50});
  FragmentCluster cluster = clustered(windows, 0.5f);
  testing::internal::CaptureStdout();
  const auto selected = cluster.get_selected_templates(1, 1, 200, 10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The result is a map by name, so 200 entries mean 200 different windows; a window picked twice
  // would leave it smaller.
  ASSERT_EQ(selected.size(), 200u);
  const auto of = cluster_of(cluster);
  std::vector<int> per_cluster(3, 0);
  for (const auto& [name, pose] : selected) {
    per_cluster[static_cast<std::size_t>(of.at(name))] += 1;
    EXPECT_EQ(ca_positions(pose), ca_positions(windows.at(name))) << name;
  }
  EXPECT_EQ(per_cluster, (std::vector<int>{100, 67, 33}));
}

TEST(FragmentClusterSelection, NoTemplatesRequiredProportionally) {
  FragmentCluster cluster = clustered_groups({3, 2});
  // Zero templates in proportion is a valid request with an empty result, whereas equal division
  // with zero ends the process, as SelectionFailures shows.
  EXPECT_TRUE(cluster.get_selected_templates(1, 1, 0, 10).empty());
}

TEST(FragmentClusterSelection, EqualDivisionPassingNPicksAllCounts) {
  FragmentCluster cluster = clustered_groups({10, 10, 10});
  // Two clusters give 10 each and the walk stops at 20, above the 15 required. The surplus is not
  // cut back.
  EXPECT_EQ(cluster.get_selected_templates(1, 2, 15, 10).size(), 20u);
}

TEST(FragmentClusterSelection, SequentialTakesNearestFirst) {
  FragmentCluster cluster = clustered_groups({8, 6});
  testing::internal::CaptureStdout();
  const auto selected = cluster.get_selected_templates(2, 2, 7, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(selected.size(), 8u);
  const auto clusters = cluster.get_clusters_info();
  for (const auto& [number, members] : clusters) {
    std::vector<std::pair<float, std::string>> by_distance;
    for (const std::string& name : members) by_distance.push_back({cluster.get_distance2center(name), name});
    // Pairs sort by distance and then by name. The centre has distance 0 and should lead; with a
    // quota of 4 per cluster, the four nearest members, centre included, are the ones selected.
    std::sort(by_distance.begin(), by_distance.end());
    ASSERT_EQ(by_distance.front().second, members.front()) << "centre of cluster " << number;
    for (std::size_t k = 0; k < by_distance.size(); ++k) {
      EXPECT_EQ(selected.count(by_distance[k].second), k < 4 ? 1u : 0u) << by_distance[k].second;
    }
  }
}

TEST(FragmentClusterSelectionDeathTest, SequentialTiesKeepTheLaterMember) {
  Windows windows = helical_groups({6});
  windows["g0_0004"] = windows.at("g0_0002");
  FragmentCluster cluster = clustered(windows, 0.5f);
  // The two names hold the same pose, so their distances to the centre are equal to the last bit,
  // which the tie needs.
  ASSERT_EQ(cluster.get_distance2center("g0_0002"), cluster.get_distance2center("g0_0004"));
  // Six counted, five distinct distances: what there is is taken, and the
  // count check reports the shortfall.
  EXPECT_EXIT(cluster.get_selected_templates(2, 2, 6, 6), ExitedWithCode(1),
              fatal_line(" ", "  # of template is less than required."));
  // All six members are counted again, and five remain after the tie. That meets a requirement of
  // five, so the same loss passes here.
  const auto selected = cluster.get_selected_templates(2, 2, 5, 6);
  EXPECT_EQ(selected.size(), 5u);
  EXPECT_EQ(selected.count("g0_0002"), 0u);
  EXPECT_EQ(selected.count("g0_0004"), 1u);
  EXPECT_EQ(selected.count("g0_0000"), 1u);
}

TEST(FragmentClusterSelectionDeathTest, SelectionFailures) {
  FragmentCluster three = clustered_groups({150, 100, 50});
  EXPECT_EXIT(three.get_selected_templates(3, 1, 200, 10), ExitedWithCode(1),
              fatal_line(" ", "  # of template is less than required."));
  EXPECT_EXIT(three.get_selected_templates(1, 3, 200, 10), ExitedWithCode(1),
              fatal_line(" ", " selection mode should be specified."));

  // The count of 6 in the list {6, 3} asks for more than the five members of the first cluster.
  FragmentCluster small = clustered_groups({5, 3});
  EXPECT_EXIT(small.get_selected_templates(1, 2, 0, 10), ExitedWithCode(1), fatal_line(" ", " empty selection."));
  EXPECT_EXIT(small.select_templates_randomly({6, 3}), ExitedWithCode(1),
              fatal_line(" ", "  indexes are not correctly selected."));
  EXPECT_EXIT(small.select_templates_sequentially({}), ExitedWithCode(1),
              fatal_line(" ", " template fragment selection failed"));
}

}  // namespace
