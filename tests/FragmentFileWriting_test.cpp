#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"
#include "road/FragmentCluster.hh"
#include "road/FragmentManager.hh"

namespace {

using core::conformation::Atom;
using core::conformation::Residue;
using core::pose::Pose;
using numeric::xyzVector;
using Windows = std::map<std::string, Pose>;

Residue alanine(const xyzVector& ca) {
  return Residue("ALA", 'A', true,
                 {Atom("N", "N", {ca.x() - 1.2, ca.y() + 0.6, ca.z()}), Atom("CA", "C", ca),
                  Atom("C", "C", {ca.x() + 1.3, ca.y() + 0.5, ca.z()})},
                 {"A", 0, ' '});
}

// 9 CA atoms on a helix of the given radius, moved by a few hundredths of an
// Ångström that depend on variant: windows of one radius lie within 0.1 Å of
// each other, windows of radii 1.5 apart more than 1 Å.
Pose helix_window(double radius, unsigned variant) {
  Pose pose;
  for (unsigned i = 0; i < 9; ++i) {
    const double angle = i * 100.0 * std::numbers::pi / 180.0;
    const double wobble = 0.02 * std::sin(variant * 7.0 + i * 1.3);
    pose.append_residue(alanine({radius * std::cos(angle) + wobble, radius * std::sin(angle) - wobble, 1.5 * i}));
  }
  return pose;
}

// Group k of sizes[k] windows, named "g<k>_<nnnn>", becomes cluster k at radius 0.5.
Windows helical_groups(const std::vector<std::size_t>& sizes) {
  Windows windows;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    for (std::size_t j = 0; j < sizes[k]; ++j) {
      std::ostringstream name;
      name << "g" << k << "_" << std::setw(4) << std::setfill('0') << j;
      windows[name.str()] = helix_window(2.3 + 1.5 * k, static_cast<unsigned>(k * 100 + j));
    }
  }
  return windows;
}

FragmentCluster clustered_groups(const std::vector<std::size_t>& sizes) {
  FragmentCluster cluster;
  cluster.set_poses(helical_groups(sizes));
  cluster.do_clustering_using_kestrune(0.5f);
  return cluster;
}

std::vector<std::string> keys(const Windows& windows) {
  std::vector<std::string> names;
  for (const auto& entry : windows) names.push_back(entry.first);
  return names;
}

TEST(FragmentClusterCentres, FirstClustersUpToTheSingletons) {
  struct Case {
    std::vector<std::size_t> sizes;
    unsigned long n;
    std::size_t centres;
    bool warns;
  };
  const std::vector<Case> cases = {
      {{7, 3, 1, 1}, 5, 2, true}, {{7, 3, 1, 1}, 4, 2, false}, {{7, 3, 1, 1}, 1, 1, false}, {{7, 3, 1, 1}, 0, 0, false},
      {{4, 3, 2}, 3, 3, false},   {{4, 3, 2}, 2, 2, false},    {{4, 3, 2}, 9, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + " over " + std::to_string(c.sizes.size()) + " clusters");
    FragmentCluster cluster = clustered_groups(c.sizes);
    const auto clusters = cluster.get_clusters_info();
    ASSERT_EQ(clusters.size(), c.sizes.size());
    testing::internal::CaptureStderr();
    const Windows centres = cluster.get_cluster_center_templates(c.n);
    const std::string err = testing::internal::GetCapturedStderr();

    std::vector<std::string> expected;
    for (std::size_t k = 0; k < c.centres; ++k) expected.push_back(clusters.at(static_cast<int>(k)).front());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys(centres), expected);
    if (c.warns) {
      EXPECT_TRUE(std::regex_match(err, std::regex("  warning: src/FragmentCluster [0-9]+ # of clusters: " +
                                                   std::to_string(c.sizes.size()) + "\n")))
          << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(FragmentClusterCentres, CentrePoseIsTheCentresWindow) {
  const Windows windows = helical_groups({3, 2});
  FragmentCluster cluster;
  cluster.set_poses(windows);
  cluster.do_clustering_using_kestrune(0.5f);
  for (const auto& [name, pose] : cluster.get_cluster_center_templates(2)) {
    const Pose& window = windows.at(name);
    ASSERT_EQ(pose.total_residue(), window.total_residue());
    for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
      EXPECT_EQ(pose.residue(i).xyz(2).x(), window.residue(i).xyz(2).x());
      EXPECT_EQ(pose.residue(i).xyz(2).z(), window.residue(i).xyz(2).z());
    }
  }
}

TEST(FragmentClusterSizeTest, MoreThanNMembers) {
  struct Case {
    unsigned long cluster_number;
    unsigned long n;
    bool more;
  };
  const std::vector<Case> cases = {{0, 6, true}, {0, 7, false}, {1, 2, true},  {1, 3, false},
                                   {2, 0, true}, {2, 1, false}, {4, 0, false}, {99, 0, false}};
  FragmentCluster cluster = clustered_groups({7, 3, 1, 1});
  for (const Case& c : cases) {
    EXPECT_EQ(cluster.is_more_than(c.cluster_number, c.n), c.more) << "cluster " << c.cluster_number << ", n = " << c.n;
  }
  // Asking about a number without a cluster adds none: the report and the
  // division still see four clusters.
  EXPECT_EQ(cluster.get_clusters_info().size(), 4u);
}

TEST(FragmentClusterSelectionAccess, CopiesOfWhatSelectionPicked) {
  FragmentCluster cluster = clustered_groups({5, 3});
  EXPECT_TRUE(cluster.get_selected_templates().empty());
  EXPECT_TRUE(cluster.get_selected_templates_id().empty());

  const Windows picked = cluster.get_selected_templates(2, 2, 4, 2);
  EXPECT_EQ(keys(cluster.get_selected_templates()), keys(picked));
  const std::vector<std::string> ids = cluster.get_selected_templates_id();
  ASSERT_EQ(ids.size(), 4u);
  // Nearest first, cluster by cluster: each cluster's centre leads its share.
  const auto clusters = cluster.get_clusters_info();
  EXPECT_EQ(ids[0], clusters.at(0).front());
  EXPECT_EQ(ids[2], clusters.at(1).front());
}

TEST(FragmentManagerFileName, NamedAfterTheWindow) {
  for (const unsigned long window : {9ul, 17ul, 3ul, 125ul}) {
    EXPECT_EQ(FragmentManager(window, 100, ClusteringSettings{}).get_fragment_filename(),
              "fragments.frag" + std::to_string(window));
  }
}

}  // namespace
