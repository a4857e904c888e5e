/*
 * Checks how segment fragments are clustered, first by driving FragmentManager directly and then
 * through the SegmentLists pipeline that finds the segments itself. Each run takes place in a
 * child process inside a fresh temporary directory, because the code writes files by relative name
 * and a fatal error ends the process. The parent then judges the run by its exit status, its
 * captured output, the report and the PDB files left behind. The bundled models and profiles built
 * from position ranges are the input throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "road/FragmentManager.hh"
#include "segments/SegmentLists.hh"
#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::run_in_child;
using test_support::split_lines;
using test_support::TempDir;

// These strings serve as file stems, as keys of the PoseMap and as the names registered in the
// profiles, so the three must stay in step. The expected " # models: 4" below depends on there
// being four.
const std::vector<std::string> names = {"1D3Z_m0001", "1D3Z_m0002", "1XQQ_m0001", "2K39_m0001"};

fs::path bundled_model(const std::string& name) {
  return test_support::source_dir() / "examples/ubq_nmr_398/models" / (name + ".pdb");
}

PoseMap bundled_models() {
  PoseMap models;
  // Indexing the map creates an empty pose under the name, which the reader then fills in place.
  for (const std::string& name : names) core::io::pdb::pose_from_pdb(models[name], bundled_model(name).string(), false);
  return models;
}

// One profile per position of the ranges, each registering every model.
std::vector<ResidueProfile> profiles_over(const ResidueRanges& ranges) {
  std::vector<ResidueProfile> profiles;
  for (const auto& [first, last] : ranges) {
    for (unsigned long position = first; position <= last; ++position) {
      ResidueProfile profile(position);
      // All models get identical values, so nothing in a profile favours one model over another.
      for (const std::string& name : names) profile.update(position, name, "AP_RDS", -1.0f);
      profiles.push_back(profile);
    }
  }
  return profiles;
}

test_support::RunResult cluster_segment(const TempDir& dir, std::vector<ResidueProfile> profiles,
                                        const ResidueRanges& ranges) {
  return run_in_child(dir.path(), [&] {
    FragmentManager manager(profiles.size(), profiles);
    manager.set_selection_mode(2, 1);
    manager.set_selection_number(3, 1, 3);
    // The stream is local to the lambda, so the report is closed and complete before the parent
    // reads it.
    std::ofstream report("report.out");
    manager.do_clustering(profiles, 2.0f, bundled_models(), report, ranges);
  });
}

// Twelve residues in two ranges: the loop runs once, for the first profile,
// on fragments made of the residues of both ranges.
TEST(SegmentClustering, JoinedSegmentIsClusteredOnceOverAllItsRanges) {
  const ResidueRanges ranges = {{5, 10}, {20, 25}};
  TempDir dir;
  const auto result = cluster_segment(dir, profiles_over(ranges), ranges);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(split_lines(result.out), (std::vector<std::string>{"  clustering segments of 2 residues.",
                                                               "  clustering fragments for residue     5"}));
  const std::string report = test_support::read_file(dir / "report.out");
  EXPECT_EQ(report.rfind("clustering for residue: 5\n", 0), 0u);
  // Searching from offset 1 skips the heading already matched at offset 0, so a hit would mean a
  // second block.
  EXPECT_EQ(report.find("clustering for residue: ", 1), std::string::npos);

  std::size_t templates = 0;
  for (const std::string& name : names) {
    // The name counts residues on from the first position: twelve residues starting at 5 give 005
    // to 016, although the second range really ends at 25.
    const fs::path file = dir / (name + "_005_016.pdb");
    // Which of the models become templates is left open; only their number is checked after the
    // loop.
    if (!fs::exists(file)) continue;
    ++templates;
    const auto model = test_support::read_ca(bundled_model(name));
    std::vector<test_support::Point> expected;
    // Positions count from 1 and the vector from 0, so position 5 is model[4]. The ranges are
    // appended in order, which makes residue 20 follow directly after residue 10.
    for (const auto& [first, last] : ranges)
      for (unsigned long r = first; r <= last; ++r) expected.push_back(model[r - 1]);
    EXPECT_EQ(test_support::read_ca(file), expected) << name;
  }
  EXPECT_EQ(templates, 3u);
}

TEST(SegmentClustering, FailuresEndTheProcess) {
  const ResidueRanges ranges = {{5, 6}, {20, 21}};
  struct Case {
    const char* what;
    std::vector<ResidueProfile> profiles;
    std::string err;
  };
  std::vector<ResidueProfile> without_position = profiles_over(ranges);
  // The front profile is the one for position 5, the first to be clustered. Here its position
  // becomes 0, while below it keeps position 5 but has no model registered.
  without_position.front() = ResidueProfile(0);
  std::vector<ResidueProfile> without_models = profiles_over(ranges);
  without_models.front() = ResidueProfile(5);
  const std::vector<Case> cases = {
      {"a profile without position", without_position, "fatal: src/FragmentManager 394 invalid residue position\n"},
      {"a profile without models", without_models, "fatal: src/FragmentManager 394  empty fragment poses.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto result = cluster_segment(dir, c.profiles, ranges);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

// The pipeline's own errors, raised to its caller.
TEST(SegmentClustering, PipelineErrors) {
  struct Case {
    const char* what;
    bool empty_models;
    std::string error;
    std::string report_start;
  };
  const std::vector<Case> cases = {
      {"models without secondary structure", true, "secondary structure segments are not found.", ""},
      // The bundled models' first segment is the strand of positions 2 to 5
      // (residues 3 to 6 of the file); only positions 1 to 3 have a profile.
      {"profiles that do not cover a segment", false,
       "the residue profiles cover 2 of the 4 positions of the segment from position 2 to position 5.",
       "Segments: 2 5 E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto result = run_in_child(dir.path(), [&] {
      PoseMap models = bundled_models();
      if (c.empty_models)
        for (auto& entry : models) entry.second = core::pose::Pose();
      try {
        SegmentLists().get_ss_n_cluster(models, profiles_over({{1, 3}}));
      } catch (const std::exception& e) {
        // The exception is caught inside the child and its text sent to stderr, so the exit status
        // stays 0, unlike the fatal errors above.
        std::cerr << e.what();
      }
    });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(test_support::read_file(dir / "domb_cluster.out").rfind(c.report_start, 0), 0u);
    // Any text starts with an empty prefix, so the check above proves nothing in this case and the
    // report is compared as a whole.
    if (c.report_start.empty()) {
      EXPECT_EQ(test_support::read_file(dir / "domb_cluster.out"), "");
    }
  }
}

// Segments stay in the list: a second run makes the same segments again and
// clusters those of the first run too, each over its own positions.
TEST(SegmentClustering, SegmentsAreKeptAcrossCalls) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [&] {
    SegmentLists lists;
    lists.number_of_fragment = 3;
    lists.fragment_per_cluster = 1;
    lists.cluster_selection_mode = 2;
    const PoseMap models = bundled_models();
    // The range has to cover every segment the models yield, or the call would throw the coverage
    // error.
    const std::vector<ResidueProfile> profiles = profiles_over({{1, 69}});
    lists.get_ss_n_cluster(models, profiles);
    // Both calls write to the same file name, so the first report is moved aside before the second
    // call replaces it.
    std::filesystem::rename("domb_cluster.out", "first.out");
    lists.get_ss_n_cluster(models, profiles);
  });
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto heads = [](const std::string& report, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : split_lines(report))
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  };
  const std::string first = test_support::read_file(dir / "first.out");
  const std::string second = test_support::read_file(dir / "domb_cluster.out");
  const auto segments = heads(first, "Segments: ");
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(heads(second, "Segments: "), segments);
  const auto blocks = heads(first, "clustering for residue: ");
  EXPECT_EQ(blocks.size(), segments.size());
  std::vector<std::string> twice = blocks;
  twice.insert(twice.end(), blocks.begin(), blocks.end());
  // With n segments from the first run, the second report announces only its own n but clusters
  // 2n: the kept ones first, then the new ones, hence the same block list twice over.
  EXPECT_EQ(heads(second, "clustering for residue: "), twice);
  // Every block clusters the four models, not copies of the positions' profiles.
  const auto densities = heads(second, "cluster density for residue : ");
  ASSERT_EQ(densities.size(), twice.size());
  for (const std::string& density : densities) EXPECT_TRUE(density.ends_with(" # models: 4")) << density;
}

}  // namespace
