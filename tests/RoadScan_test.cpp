// The road's clustering (FragmentCluster on the RMSD kernel and the neighbour
// lists) against the scan it replaces: a distance matrix measured in full,
// asked again and again for its biggest cluster among the windows not yet
// clustered, the members' distances read from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/Workers.hh"
#include "core/io/pdb/pose_io.hh"
#include "engine/DistMatrix.hh"
#include "road/FragmentCluster.hh"
#include "road/FragmentManager.hh"
#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::TempDir;

PositionClusters scanned(const PoseMap& windows, float radius) {
  FragmentCluster cluster(windows);
  std::map<std::string, std::vector<float>> xyz;
  cluster.get_normalized_ca_xyz_from_poses(xyz);
  DistMatrix dm(xyz, radius);
  dm.brute_init();
  std::vector<int> remaining = dm.get_all_PDBs_index();
  for (int number = 0; !remaining.empty(); ++number) {
    std::vector<int> members;
    std::vector<std::vector<int>> ties;
    dm.get_biggest_cluster(remaining, members, ties);
    cluster.parse_clusters(dm, members, remaining, number);
  }
  return cluster.clustering();
}

PositionClusters on_the_road(const PoseMap& windows, float radius) {
  FragmentCluster cluster(windows);
  cluster.do_clustering_using_kestrune(radius);
  return cluster.clustering();
}

// The models of a shared set with every model registered at every position.
struct Ensemble {
  PoseMap models;
  std::vector<ResidueProfile> profiles;
};

Ensemble ensemble(const std::string& set) {
  Ensemble result;
  for (const auto& file : test_support::model_files(set)) {
    core::pose::Pose model;
    core::io::pdb::pose_from_pdb(model, file.string());
    result.models[file.filename().string()] = model;
  }
  const unsigned long residues = result.models.begin()->second.total_residue();
  for (unsigned long position = 1; position + 16 <= residues; ++position) {
    ResidueProfile profile(position);
    for (const auto& [name, model] : result.models) profile.update(position, name, "AP_RDS", -1.0f);
    result.profiles.push_back(profile);
  }
  return result;
}

std::vector<std::string> directory_files(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

const std::vector<std::string> sets = {"a3y_nmr_32",     "ubq_xray_46", "ubq_nmr_398",
                                       "ctf_decoys_629", "cypa_md_753", "dsbe_af2_1136"};
const std::vector<float> radii = {0.5f, 1.0f, 2.0f};

// Every position of the smaller sets, every seventh of the larger ones.
TEST(RoadScan, EqualClustersOnEverySharedEnsemble) {
  for (const std::string& set : sets) {
    const Ensemble e = ensemble(set);
    const std::size_t step = e.models.size() > 700 ? 7 : 1;
    FragmentManager manager(17, e.profiles.size(), ClusteringSettings{});
    std::vector<ResidueProfile> profiles = e.profiles;
    for (std::size_t index = 0; index < profiles.size(); index += step) {
      const PoseMap windows = manager.cut_windows(profiles, index, e.models);
      for (const float radius : radii)
        ASSERT_EQ(on_the_road(windows, radius), scanned(windows, radius))
            << set << " position " << index + 1 << " radius " << radius;
    }
  }
}

// The rows are shared out among the threads as they ask for them; what the
// road yields does not depend on how many there are.
TEST(RoadScan, OneThreadAndManyAgree) {
  const Ensemble e = ensemble("ubq_nmr_398");
  FragmentManager manager(17, e.profiles.size(), ClusteringSettings{});
  std::vector<ResidueProfile> profiles = e.profiles;
  for (std::size_t index = 0; index < profiles.size(); index += 5) {
    const PoseMap windows = manager.cut_windows(profiles, index, e.models);
    for (const float radius : radii) {
      set_worker_count(1);
      const PositionClusters one = on_the_road(windows, radius);
      set_worker_count(16);
      ASSERT_EQ(on_the_road(windows, radius), one) << "position " << index + 1 << " radius " << radius;
    }
  }
  set_worker_count(0);
}

// The position loop in its two halves, the clusters coming from the road or
// from the scan: report, template files and standard output, nearest-first
// picks under both divisions, over the first positions of every set.
TEST(RoadScan, EqualReportTemplatesAndOutput) {
  for (const std::string& set : sets) {
    const Ensemble e = ensemble(set);
    for (const float radius : radii) {
      for (const unsigned long division : {1ul, 2ul}) {
        SCOPED_TRACE(set + " radius " + std::to_string(radius) + " division " + std::to_string(division));
        const auto run = [&](const TempDir& dir, bool road) {
          return test_support::run_in_child(dir.path(), [&] {
            FragmentManager manager(17, e.profiles.size(), ClusteringSettings{}.with_radius(radius));
            manager.set_selection_mode(2, division);
            manager.set_selection_number(12, 3, 3);
            std::vector<ResidueProfile> clustering = e.profiles, writing = e.profiles;
            std::ofstream report("report.out");
            manager.announce_loop();
            for (const unsigned long index : manager.visited_positions(clustering, PositionRange{1, 4})) {
              PoseMap windows = manager.cut_windows(clustering, index, e.models);
              PositionClusters clusters =
                  road ? clustering[index].cluster_windows(std::move(windows)) : scanned(windows, radius);
              manager.prepare_position(writing, index);
              writing[index].announce_clustering();
              writing[index].write_clusters(std::move(clusters), 17, e.models, report, PositionOutput{});
            }
            manager.finish_loop();
          });
        };
        TempDir road_dir, scan_dir;
        const auto road = run(road_dir, true);
        const auto scan = run(scan_dir, false);
        ASSERT_EQ(road.exit_status, scan.exit_status) << road.err << scan.err;
        EXPECT_EQ(road.out, scan.out);
        EXPECT_EQ(road.err, scan.err);
        const auto files = directory_files(road_dir.path());
        ASSERT_EQ(directory_files(scan_dir.path()), files);
        if (road.exit_status == 0) {
          EXPECT_GT(files.size(), 4u);
        }
        for (const std::string& file : files)
          ASSERT_EQ(test_support::read_file(road_dir / file), test_support::read_file(scan_dir / file)) << file;
      }
    }
  }
}

// Windows of one ensemble position, read as poses.
PoseMap windows_of(const std::string& set, std::size_t first, std::size_t count) {
  PoseMap windows;
  for (const auto& file : test_support::model_files(set)) {
    if (windows.size() == count) break;
    core::pose::Pose model;
    core::io::pdb::pose_from_pdb(model, file.string());
    windows.emplace(file.filename().string(), core::pose::Pose(model, first, first + 16));
  }
  return windows;
}

// Every pair at distance 0, which fast_rmsd gives as a few 1e-7 (the
// difference of two nearly equal sums): with a radius of 0 no two windows are
// neighbours, with any other one cluster holds them all, kept in one bit
// per pair.
TEST(RoadScan, IdenticalWindows) {
  const core::pose::Pose window = windows_of("ubq_nmr_398", 20, 1).begin()->second;
  for (const std::size_t n : {1u, 2u, 70u, 300u}) {
    PoseMap windows;
    for (std::size_t k = 0; k < n; ++k) windows.emplace("copy" + std::to_string(1000 + k), window);
    for (const float radius : {0.0f, 1e-6f, 1.0f}) {
      SCOPED_TRACE(std::to_string(n) + " windows, radius " + std::to_string(radius));
      const PositionClusters road = on_the_road(windows, radius);
      ASSERT_EQ(road, scanned(windows, radius));
      ASSERT_EQ(road.clusters.size(), radius == 0.0f ? n : 1u);
      const float copy_distance = n > 1 ? road.distance2center.at("copy1001") : 0.0f;
      EXPECT_LT(copy_distance, 1e-6f);
      for (const auto& [name, distance] : road.distance2center)
        EXPECT_EQ(distance, radius == 0.0f || name == road.clusters.at(0).front() ? 0.0f : copy_distance) << name;
    }
  }
}

// Copies of a few windows, so that many pairs share one distance, and the
// radius set to such distances and to the floats next to them. The copies'
// names interleave, so that a pair of two windows is measured with either
// one as the reference, which may differ in the last bit.
TEST(RoadScan, PairsExactlyOnTheRadius) {
  const PoseMap sources = windows_of("ubq_nmr_398", 30, 6);
  PoseMap windows;
  int k = 0;
  for (int copy = 0; copy < 12; ++copy)
    for (const auto& [name, window] : sources) windows.emplace("w" + std::to_string(1000 + 7 * k++ % 72), window);
  ASSERT_EQ(windows.size(), 72u);

  FragmentCluster converter(windows);
  std::map<std::string, std::vector<float>> xyz;
  converter.get_normalized_ca_xyz_from_poses(xyz);
  DistMatrix dm(xyz, 1.0f);
  dm.brute_init();
  std::vector<float> distances;
  for (std::size_t j = 1; j < 72; ++j) distances.push_back(dm.get(0, j)._maxi);
  std::sort(distances.begin(), distances.end());
  distances.erase(std::unique(distances.begin(), distances.end()), distances.end());
  ASSERT_GE(distances.size(), 5u);
  for (const float d : distances) {
    for (const float radius : {std::nextafter(d, 0.0f), d, std::nextafter(d, std::numeric_limits<float>::max())})
      ASSERT_EQ(on_the_road(windows, radius), scanned(windows, radius)) << "radius " << radius;
  }
}

}  // namespace
