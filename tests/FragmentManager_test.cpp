/*
 * Tests the loop that clusters windows position by position and writes a report and template
 * files. first_residues builds a small ensemble from real models, and cluster runs the loop on it
 * in a child process whose working folder is a temporary one, so that a fatal exit can be observed
 * and the files collected. Most tests then compare exit status, printed text and folder contents,
 * either with worked-out expectations or between two ways of doing the same work: one thread or
 * many, whole or in halves, straight from the models or through cut windows.
 */
#include "road/FragmentManager.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Workers.hh"
#include "core/io/pdb/pose_io.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::run_in_child;
using test_support::TempDir;

// The first residues of a few real models, each registered at every position.
struct Ensemble {
  PoseMap models;
  // Ordered by position from 1, so profiles[k] belongs to position k + 1; the tests that replace a
  // profile rely on this.
  std::vector<ResidueProfile> profiles;
};

// Makes a profile for each residue, also for those too near the end to start a window; leaving
// these out is the loop's task. The models all get the same score, so scores do not tell them
// apart.
Ensemble first_residues(std::size_t residues, const std::vector<std::string>& names) {
  Ensemble ensemble;
  for (const std::string& name : names) {
    core::pose::Pose model;
    core::io::pdb::pose_from_pdb(
        model, (test_support::source_dir() / "examples/ubq_nmr_398/models" / (name + ".pdb")).string());
    ensemble.models[name] = core::pose::Pose(model, 1, residues);
  }
  for (unsigned long position = 1; position <= residues; ++position) {
    ResidueProfile profile(position);
    for (const std::string& name : names) profile.update(position, name, "AP_RDS", -1.0f);
    ensemble.profiles.push_back(profile);
  }
  return ensemble;
}

// Four models against the three templates that cluster asks for, so one is left over at each
// position. Some cases below alter models by these names.
const std::vector<std::string> names = {"1D3Z_m0001", "1D3Z_m0002", "1XQQ_m0001", "2K39_m0001"};

// A directory is listed in no particular order, so the names are sorted to make two listings
// comparable.
std::vector<std::string> directory_files(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the position loop over the ensemble in a child, with window 17 and
// three templates per position picked nearest first, on the given number of
// threads (all cores for 0).
test_support::RunResult cluster(const TempDir& dir, const Ensemble& ensemble, unsigned threads = 0) {
  return run_in_child(dir.path(), [&] {
    // Set inside the child, so the thread count does not carry over into the test process and
    // later tests.
    set_worker_count(threads);
    FragmentManager manager(17, ensemble.profiles);
    manager.set_selection_mode(2, 1);
    manager.set_selection_number(3, 1, 3);
    // The ensemble is const and may serve a second run, so the loop gets a copy it can change.
    std::vector<ResidueProfile> profiles = ensemble.profiles;
    std::ofstream report("report.out");
    manager.do_clustering(profiles, 1.0f, ensemble.models, report);
  });
}

TEST(FragmentManager, VisitsEveryPositionWhoseWindowFits) {
  struct Case {
    std::size_t residues;
    std::vector<unsigned long> positions;
  };
  // A chain of n residues has n - 17 + 1 windows of 17: none for 16, one for 17, and three for 19.
  for (const Case& c : std::vector<Case>{{16, {}}, {17, {1}}, {19, {1, 2, 3}}}) {
    SCOPED_TRACE(c.residues);
    TempDir dir;
    const auto result = cluster(dir, first_residues(c.residues, names));
    ASSERT_EQ(result.exit_status, 0) << result.err;

    std::vector<std::string> progress = {"perform clustering..."};
    std::vector<std::string> block_heads;
    std::vector<std::string> files = {"report.out"};
    for (unsigned long position : c.positions) {
      char line[64];
      // The position is padded to five characters, so position 1 prints as four spaces and "1".
      std::snprintf(line, sizeof line, "  clustering fragments for residue %5lu", position);
      progress.push_back(line);
      block_heads.push_back("clustering for residue: " + std::to_string(position));
      const std::string suffix = pad3(position) + "_" + pad3(position + c.residues - 1);
      for (const std::string& name : names) files.push_back(name + "_" + suffix + ".pdb");
    }
    std::vector<std::string> printed;
    for (const std::string& line : test_support::split_lines(result.out)) {
      // Lines with a warning are left out, so that the exact comparison below covers the progress
      // lines alone.
      if (line.find("warning") == std::string::npos) printed.push_back(line);
    }
    EXPECT_EQ(printed, progress);
    std::vector<std::string> heads;
    for (const std::string& line : test_support::split_lines(test_support::read_file(dir / "report.out"))) {
      if (line.rfind("clustering for residue: ", 0) == 0) heads.push_back(line);
    }
    EXPECT_EQ(heads, block_heads);
    // binary_search below needs sorted names. The list holds a name for each of the four models,
    // more than are written, so it serves as a set of permitted names.
    std::sort(files.begin(), files.end());
    // Three templates per position, from four models: which three is the
    // clustering's business; every written one belongs to the position.
    const auto written = directory_files(dir.path());
    // The report plus three templates per position: 10 files for 19 residues, and the report alone
    // for 16.
    EXPECT_EQ(written.size(), 1 + 3 * c.positions.size());
    for (const std::string& file : written) {
      EXPECT_TRUE(std::binary_search(files.begin(), files.end(), file)) << file;
    }
  }
}

TEST(FragmentManager, PositionWithoutModelsIsFatal) {
  TempDir dir;
  Ensemble ensemble = first_residues(18, names);
  // Index 1 is position 2, the last of the two windows that fit in 18 residues. Its new profile
  // names no models, so position 1 succeeds before the loop fails.
  ensemble.profiles[1] = ResidueProfile(2);
  const auto result = cluster(dir, ensemble);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: src/FragmentManager 360  empty fragment poses.\n");
  // The position before it was clustered and written.
  EXPECT_NE(test_support::read_file(dir / "report.out").find("clustering for residue: 1\n"), std::string::npos);
}

// The loop in its two halves, one profile vector clustering and another
// selecting and writing from the clusters alone, writes what the loop writes.
TEST(FragmentManager, PositionsClusteredInOneProfileAndWrittenFromAnotherGiveTheLoopsOutput) {
  const Ensemble ensemble = first_residues(20, names);
  TempDir whole, halves;
  ASSERT_EQ(cluster(whole, ensemble).exit_status, 0);
  const auto result = run_in_child(halves.path(), [&] {
    // Radius, selection mode and selection numbers must equal those in cluster, or the two folders
    // would differ for reasons unrelated to the split.
    FragmentManager manager(17, ensemble.profiles.size(), ClusteringSettings{}.with_radius(1.0f));
    manager.set_selection_mode(2, 1);
    manager.set_selection_number(3, 1, 3);
    // Two separate copies, so that nothing clustering leaves in one profile can reach the writing
    // except through the PositionClusters handed over.
    std::vector<ResidueProfile> clustering = ensemble.profiles, writing = ensemble.profiles;
    std::ofstream report("report.out");
    manager.announce_loop();
    // The values are indices from 0 into the profile vector, not positions.
    for (const unsigned long index : manager.visited_positions(clustering, PositionRange{})) {
      PositionClusters clusters =
          clustering[index].cluster_windows(manager.cut_windows(clustering, index, ensemble.models));
      // Only the clustering vector goes through cut_windows; the writing one is prepared on its
      // own before its profile is used.
      manager.prepare_position(writing, index);
      writing[index].announce_clustering();
      writing[index].write_clusters(std::move(clusters), 17, ensemble.models, report, PositionOutput{});
    }
    manager.finish_loop();
  });
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto files = directory_files(whole.path());
  // Stops here if the names differ, so the loop below only reads files that both folders have.
  ASSERT_EQ(directory_files(halves.path()), files);
  for (const std::string& file : files)
    EXPECT_EQ(test_support::read_file(halves / file), test_support::read_file(whole / file)) << file;
}

// Every file of a folder by name, with its contents.
std::map<std::string, std::string> folder_contents(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : directory_files(dir.path())) files[name] = test_support::read_file(dir / name);
  return files;
}

// The residues of a model without the atoms named name.
core::pose::Pose without_atom(const core::pose::Pose& model, std::size_t residue, const std::string& name) {
  // Rebuilds the pose residue by residue and leaves the given model unchanged. residue counts from
  // 1, and the changed residue stays in the chain with its remaining atoms, so later residues keep
  // their numbers.
  core::pose::Pose changed;
  for (std::size_t i = 1; i <= model.total_residue(); ++i) {
    const auto& r = model.residue(i);
    std::vector<core::conformation::Atom> atoms;
    for (const auto& atom : r.atoms())
      if (i != residue || atom.name() != name) atoms.push_back(atom);
    changed.append_residue(core::conformation::Residue(r.name3(), r.name1(), r.is_protein(), atoms, r.pdb_label()));
  }
  return changed;
}

// On many threads the loop clusters positions ahead of their turn; what it
// writes and prints is what it does on one, for a good run and for runs that
// fail at a later position: blocks and templates up to it, then the same
// fatal line.
TEST(FragmentManager, OnManyThreadsTheLoopWritesAndFailsAsOnOne) {
  struct Case {
    std::string name;
    std::function<void(Ensemble&)> change;
  };
  // 22 residues give positions 1 to 6, and the failing cases let the first three through. Position
  // 4 fails for want of models, for too few windows, or because its window 4..20 is the first to
  // reach the residue 20 without a CA. The model cut to 20 residues still fills 4..20 and falls
  // short at position 5, whose window ends at 21.
  const std::vector<Case> cases = {
      {"good", [](Ensemble&) {}},
      {"a position without models", [](Ensemble& e) { e.profiles[3] = ResidueProfile(4); }},
      {"a model that ends early",
       [](Ensemble& e) { e.models["1D3Z_m0002"] = core::pose::Pose(e.models["1D3Z_m0002"], 1, 20); }},
      {"too few windows",
       [](Ensemble& e) {
         // Two models cannot supply the three templates per position that cluster asks for.
         ResidueProfile two(4);
         for (const std::string& name : {names[0], names[1]}) two.update(4, name, "AP_RDS", -1.0f);
         e.profiles[3] = two;
       }},
      {"a residue without its CA atom",
       [](Ensemble& e) { e.models["1XQQ_m0001"] = without_atom(e.models["1XQQ_m0001"], 20, "CA"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's change does not reach the next.
    Ensemble ensemble = first_residues(22, names);
    c.change(ensemble);
    TempDir one, many;
    const auto on_one = cluster(one, ensemble, 1), on_many = cluster(many, ensemble, 8);
    EXPECT_EQ(on_many.exit_status, on_one.exit_status);
    EXPECT_EQ(on_many.out, on_one.out);
    EXPECT_EQ(on_many.err, on_one.err);
    EXPECT_EQ(folder_contents(many), folder_contents(one));
    // Makes sure the altered ensembles really fail; otherwise the comparisons above could pass
    // without testing a failure.
    EXPECT_EQ(on_one.exit_status == 0, c.name == "good") << on_one.err;
    // rfind from 0 matches only at the start, so the report must open with position 1 even when
    // the run fails later.
    EXPECT_EQ(test_support::read_file(one / "report.out").rfind("clustering for residue: 1\n", 0), 0u);
  }
}

// The loop, which clusters positions from the models' CA atoms and writes
// templates straight from the models, writes what the road with cut windows
// writes, position by position, under every selection: nearest first, at
// random from a seed, by consensus.
TEST(FragmentManager, TheLoopWritesWhatTheRoadWithCutWindowsWrites) {
  const Ensemble ensemble = first_residues(24, {"1D3Z_m0001", "1D3Z_m0002", "1D3Z_m0003", "1XQQ_m0001", "1XQQ_m0002",
                                                "2K39_m0001", "2K39_m0002", "2NR2_m0001"});
  for (const auto& [mode, selection] : std::vector<std::pair<unsigned long, TemplateSelection>>{
           {2, TemplateSelection::clusters}, {1, TemplateSelection::clusters}, {2, TemplateSelection::consensus}}) {
    SCOPED_TRACE(std::to_string(mode) + (selection == TemplateSelection::consensus ? " consensus" : ""));
    ClusteringSettings settings = ClusteringSettings{}.with_radius(0.8f);
    settings.set_selection_mode(mode, 1);
    settings.set_selection_number(4, 2, 4);
    // Both roads use the same seed; the random selection of mode 1 could not be compared
    // otherwise.
    settings.seed = 7;
    settings.selection = selection;
    const FragmentManager manager(17, ensemble.profiles.size(), settings);
    TempDir loop, cut;
    // Gives both roads the same surroundings: their own folder and child process, 8 workers, a
    // fresh copy of the profiles and a report of the same name. Only the run passed in differs.
    const auto in_child = [&](const TempDir& dir,
                              const std::function<void(std::vector<ResidueProfile>&, std::ostream&)>& run) {
      return run_in_child(dir.path(), [&] {
        set_worker_count(8);
        std::vector<ResidueProfile> profiles = ensemble.profiles;
        std::ofstream report("report.out");
        run(profiles, report);
      });
    };
    const auto by_loop = in_child(loop, [&](std::vector<ResidueProfile>& profiles, std::ostream& report) {
      // Runs on a copy because the shared manager is const, which also keeps it unchanged for the
      // other road.
      FragmentManager(manager).do_clustering(profiles, ensemble.models, report, PositionRange{});
    });
    const auto by_cut_windows = in_child(cut, [&](std::vector<ResidueProfile>& profiles, std::ostream& report) {
      manager.announce_loop();
      for (const unsigned long index : manager.visited_positions(profiles, PositionRange{}))
        profiles[index].do_clustering(manager.cut_windows(profiles, index, ensemble.models), report, PositionOutput{});
      manager.finish_loop();
    });
    // Requires success first, since two runs that fail alike would also pass the comparisons
    // below.
    ASSERT_EQ(by_loop.exit_status, 0) << by_loop.err;
    EXPECT_EQ(by_loop.exit_status, by_cut_windows.exit_status);
    EXPECT_EQ(by_loop.out, by_cut_windows.out);
    EXPECT_EQ(by_loop.err, by_cut_windows.err);
    EXPECT_EQ(folder_contents(loop), folder_contents(cut));
    // 24 residues give 24 - 17 + 1 = 8 positions with 4 templates each, so 33 files with the
    // report. This also rules out two equal but incomplete folders.
    EXPECT_EQ(folder_contents(loop).size(), 1 + 4 * 8u);
  }
}

TEST(FragmentManager, RangeLimitsTheLoopToItsPositions) {
  TempDir dir;
  const Ensemble ensemble = first_residues(22, names);
  FragmentManager manager(17, ensemble.profiles.size(), ClusteringSettings{});
  // A default range sets no limit: 22 - 17 + 1 = 6 positions, returned as indices 0 to 5.
  EXPECT_EQ(manager.visited_positions(ensemble.profiles, PositionRange{}),
            (std::vector<unsigned long>{0, 1, 2, 3, 4, 5}));
  // The range counts positions from 1 with both ends included, while the result counts from 0, so
  // 2 to 4 gives 1, 2, 3.
  EXPECT_EQ(manager.visited_positions(ensemble.profiles, PositionRange{2, 4}), (std::vector<unsigned long>{1, 2, 3}));
  // An end beyond the last position is cut back to it: 5 to 99 leaves positions 5 and 6. A range
  // that starts after position 6, as below, gives an empty list and no error.
  EXPECT_EQ(manager.visited_positions(ensemble.profiles, PositionRange{5, 99}), (std::vector<unsigned long>{4, 5}));
  EXPECT_TRUE(manager.visited_positions(ensemble.profiles, PositionRange{7, 9}).empty());
}

}  // namespace
