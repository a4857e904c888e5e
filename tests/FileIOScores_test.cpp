/*
 * Checks the FileIO readers for score tables, sliding windows, cluster output and structure
 * models. Score readers fill a vector of ResidueProfile: a line supplies a position and its
 * scores, the file's base name supplies the model id, and later files of a list are merged into
 * the profiles by position. Model readers fill a single pose or a PoseMap keyed by base name.
 * Calls whose printed text or exit status matters run in a child process, and tests that also need
 * the data repeat the call in the parent.
 */
#include "startup/FileIO.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::run_in_child;
using test_support::TempDir;

fs::path fixture(const std::string& name) { return test_support::source_dir() / "tests/fixtures/scores" / name; }

std::string fixture_path(const std::string& name) { return fixture(name).string(); }

// A list file naming the given paths, one per line.
std::string write_list(const TempDir& dir, const std::vector<std::string>& paths) {
  std::string text;
  // Every path ends with a line feed, the last one too, and an empty vector gives an empty file.
  for (const auto& path : paths) text += path + "\n";
  const auto list = dir / "list.txt";
  test_support::write_file(list, text);
  return list.string();
}

// Order and duplicates are kept, so a test can tell appended profiles from merged ones.
std::vector<unsigned long> positions(const std::vector<ResidueProfile>& profiles) {
  std::vector<unsigned long> result;
  for (const auto& profile : profiles) result.push_back(profile.get_rsd_pos());
  return result;
}

// The set must hold at least one model, since front() on an empty vector is undefined.
std::string first_model(const std::string& set) { return test_support::model_files(set).front().string(); }

TEST(ScoreFileReaders, ThreeColumnFileGivesOneProfilePerLine) {
  const FileIO io;
  std::vector<ResidueProfile> profiles;
  io.read_aprds(fixture_path("m1.txt"), profiles);
  ASSERT_EQ(positions(profiles), (std::vector<unsigned long>{1, 2}));
  EXPECT_EQ(profiles[0].get_model_ids(), std::vector<std::string>{"m1"});
  EXPECT_EQ(profiles[0].get_score_titles(), (std::vector<std::string>{"AP_RDS", "AP_STD"}));
  EXPECT_EQ(profiles[0].get_score("AP_RDS", "m1"), 0.5f);
  EXPECT_EQ(profiles[1].get_score("AP_STD", "m1"), 0.2f);

  // Existing profiles are kept; the four-column reader adds CA_RMSD, here at its default.
  io.read_aprds_n_carmsd(fixture_path("m1.txt"), profiles);
  // Reading never merges: the same file read twice gives its positions twice, and entries 2 and 3
  // come from the second call.
  ASSERT_EQ(positions(profiles), (std::vector<unsigned long>{1, 2, 1, 2}));
  EXPECT_EQ(profiles[2].get_score_titles(), (std::vector<std::string>{"AP_RDS", "AP_STD", "CA_RMSD"}));
  EXPECT_EQ(profiles[3].get_score("CA_RMSD", "m1"), -1.0f);
}

// Each line of fields.txt against what the four-column reader makes of it:
// reading stops at the first field that is missing or not wholly a finite
// number, that field and the later ones keep their defaults.
TEST(ScoreFileReaders, UnreadableFieldsTakeTheirDefaultsAndLinesAreKept) {
  struct Case {
    const char* line;
    unsigned long position;
    float ap_rds, ap_std, ca_rmsd;
  };
  // The defaults are 0 for the position, AP_RDS and AP_STD, and -1 for CA_RMSD. An unreadable
  // position therefore loses the whole line's scores, even when good numbers follow it. The value
  // 1e50 is well formed but too large for a float, and -18 is refused instead of wrapping round to
  // a huge unsigned position.
  const std::vector<Case> cases = {
      {"11 0.5 x 4.0", 11, 0.5f, 0.0f, -1.0f},
      {"(empty line)", 0, 0.0f, 0.0f, -1.0f},
      {"13 abc", 13, 0.0f, 0.0f, -1.0f},
      {"x 1.0 2.0 3.0", 0, 0.0f, 0.0f, -1.0f},
      {"15 1.5 2.5 3.5 extra 9", 15, 1.5f, 2.5f, 3.5f},
      {"16 +1.5 1e50 2", 16, 1.5f, 0.0f, -1.0f},
      {"17<tab>0.25<tab>0.5<cr>", 17, 0.25f, 0.5f, -1.0f},
      {"-18 1 2 3", 0, 0.0f, 0.0f, -1.0f},
      {"19 0.5 0.5 nan", 19, 0.5f, 0.5f, -1.0f},
      {"20 1.5abc 2 3", 20, 0.0f, 0.0f, -1.0f},
      {"21 1 2 3 (no final line feed)", 21, 1.0f, 2.0f, 3.0f},
  };
  std::vector<ResidueProfile> profiles;
  FileIO().read_aprds_n_carmsd(fixture_path("fields.txt"), profiles);
  // This has to be an ASSERT: the loop pairs profiles with cases by index, so one dropped line
  // would shift the pairs and run past the end.
  ASSERT_EQ(profiles.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].line);
    ResidueProfile& profile = profiles[k];
    EXPECT_EQ(profile.get_rsd_pos(), cases[k].position);
    EXPECT_EQ(profile.get_score("AP_RDS", "fields"), cases[k].ap_rds);
    EXPECT_EQ(profile.get_score("AP_STD", "fields"), cases[k].ap_std);
    EXPECT_EQ(profile.get_score("CA_RMSD", "fields"), cases[k].ca_rmsd);
  }
}

TEST(ScoreFileReaders, UnopenableFilesAndEmptyModelNamesAreSkipped) {
  TempDir dir;
  // The last dot of this path is in the directory part, which leaves an empty model name, so even
  // a well-formed score line must not produce a profile.
  fs::create_directory(dir / "run.d");
  test_support::write_file(dir / "run.d" / "scores", "1 0.5 0.1\n");
  const FileIO io;
  std::vector<ResidueProfile> profiles;
  io.read_aprds((dir / "missing.txt").string(), profiles);
  io.read_aprds((dir / "run.d" / "scores").string(), profiles);
  EXPECT_TRUE(profiles.empty());
}

TEST(ScoreFileReaders, AppendMatchesLinesToProfilesByPosition) {
  const FileIO io;
  std::vector<ResidueProfile> profiles;
  // Append only adds to profiles that exist already; with none to match, the lines are dropped.
  io.append_aprds(fixture_path("m2.txt"), profiles);
  EXPECT_TRUE(profiles.empty());

  io.read_aprds(fixture_path("m1.txt"), profiles);
  io.append_aprds(fixture_path("m2.txt"), profiles);
  ASSERT_EQ(positions(profiles), (std::vector<unsigned long>{1, 2}));
  EXPECT_EQ(profiles[0].get_model_ids(), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(profiles[1].get_score("AP_RDS", "m2"), 0.6f);
  EXPECT_EQ(profiles[1].get_score("AP_STD", "m2"), 0.1f);

  // Every line of shifted.txt meets a profile of another position.
  io.append_aprds(fixture_path("shifted.txt"), profiles);
  EXPECT_EQ(profiles[0].get_model_ids(), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(profiles[1].get_model_ids(), (std::vector<std::string>{"m1", "m2"}));

  // The profiles were filled by three-column readers so far, so this call also brings in a score
  // title they did not have.
  io.append_aprds_n_carmsd(fixture_path("c1.txt"), profiles);
  EXPECT_EQ(profiles[0].get_score("CA_RMSD", "c1"), 2.3f);
  EXPECT_EQ(profiles[1].get_score("CA_RMSD", "c1"), 3.5f);
}

TEST(ScoreFileReaders, ListOfScoreFilesPrintsItsSummary) {
  TempDir dir;
  // The missing file comes first on purpose: positions must then come from m1.txt, the first file
  // that opens. The summary still counts all four listed paths, not the three that could be read.
  const std::string list = write_list(
      dir, {(dir / "missing.txt").string(), fixture_path("m1.txt"), fixture_path("m2.txt"), fixture_path("c1.txt")});
  const auto result = run_in_child(dir.path(), [&] {
    std::vector<ResidueProfile> profiles(5);
    FileIO().read_aprdss(list, profiles, false);
  });
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "\nReading scores...\n-----------------\nreading score file(s) from " + list +
                            "\n# of residues:     2\n# of data file(s): 4\n\n");

  // The first readable file gives the positions, the others add their models.
  std::vector<ResidueProfile> profiles(5);
  FileIO().read_aprdss(list, profiles, false);
  // Five default profiles went in and two come out, so the list's data replaces the old content.
  ASSERT_EQ(positions(profiles), (std::vector<unsigned long>{1, 2}));
  // Model ids come back sorted by name, not in loading order: c1 is listed last but stands first.
  EXPECT_EQ(profiles[1].get_model_ids(), (std::vector<std::string>{"c1", "m1", "m2"}));
  EXPECT_EQ(profiles[1].get_score("CA_RMSD", "c1"), 3.5f);
  // The m1 file has no fourth column, so its CA_RMSD is the default.
  EXPECT_EQ(profiles[0].get_score("CA_RMSD", "m1"), -1.0f);

  // With true the fourth column is not taken over. The check also shows that the profiles of the
  // previous call were replaced, since c1 had a CA_RMSD in them.
  FileIO().read_aprdss(list, profiles, true);
  EXPECT_FALSE(profiles[0].is_model_exist("c1", "CA_RMSD"));
}

TEST(ScoreFileReaders, EmptyListKeepsTheProfiles) {
  TempDir dir;
  // With no file to read there is nothing to replace the profiles with, so all three stay.
  const std::string list = write_list(dir, {});
  std::vector<ResidueProfile> profiles(3);
  FileIO().read_aprdss(list, profiles, true);
  EXPECT_EQ(profiles.size(), 3u);
}

TEST(ScoreFileReaders, UnopenableListEndsTheProcess) {
  TempDir dir;
  const std::string missing = (dir / "missing.list").string();
  for (const bool sliding : {false, true}) {
    const auto result = run_in_child(dir.path(), [&] {
      std::vector<ResidueProfile> profiles;
      if (sliding) {
        FileIO().read_sliding_aprdss(missing, profiles, 3);
      } else {
        FileIO().read_aprdss(missing, profiles, true);
      }
    });
    EXPECT_EQ(result.exit_status, 1);
    // Only the end is compared, because a reader may print headings before it tries to open the
    // list.
    EXPECT_TRUE(result.out.ends_with("Fatal: unable to open file.\n")) << result.out;
  }
}

TEST(SlidingScoreReaders, MeansOverWindowsOfPositions) {
  const FileIO io;
  std::vector<ResidueProfile> profiles;
  // The file has five lines, so a window of 3 fits 5 - 3 + 1 = 3 times, giving the means 2, 3 and
  // 4. Only AP_RDS is averaged; the profiles get no AP_STD title.
  io.get_sliding_aprds(fixture_path("slide_a.txt"), 3, profiles);
  ASSERT_EQ(positions(profiles), (std::vector<unsigned long>{1, 2, 3}));
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(profiles[k].get_score_titles(), std::vector<std::string>{"AP_RDS"});
    // Means are rounded, so the comparison allows a few units in the last place.
    EXPECT_FLOAT_EQ(profiles[k].get_score("AP_RDS", "slide_a"), 2.0f + k);
  }

  // Windows of 0 or 1, or longer than the file, change nothing.
  for (const unsigned long window : {0ul, 1ul, 6ul}) {
    std::vector<ResidueProfile> untouched;
    io.get_sliding_aprds(fixture_path("slide_a.txt"), window, untouched);
    EXPECT_TRUE(untouched.empty()) << window;
  }
}

TEST(SlidingScoreReaders, LaterFilesOfAListAddTheirModels) {
  TempDir dir;
  const std::string list = write_list(dir, {fixture_path("slide_a.txt"), fixture_path("slide_b.txt")});
  std::vector<ResidueProfile> profiles;
  // A window of 2 over five lines gives four means. Those of slide_a rise by 1 from 1.5, those of
  // slide_b by 2 from 3, so mixing up the two models would show at every position.
  FileIO().read_sliding_aprdss(list, profiles, 2);
  ASSERT_EQ(positions(profiles), (std::vector<unsigned long>{1, 2, 3, 4}));
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(profiles[k].get_model_ids(), (std::vector<std::string>{"slide_a", "slide_b"}));
    EXPECT_FLOAT_EQ(profiles[k].get_score("AP_RDS", "slide_a"), 1.5f + k);
    EXPECT_FLOAT_EQ(profiles[k].get_score("AP_RDS", "slide_b"), 3.0f + 2 * k);
  }
}

TEST(ScoreFileReaders, FieldCountOfTheFirstLine) {
  TempDir dir;
  test_support::write_file(dir / "empty.txt", "");
  const FileIO io;
  EXPECT_EQ(io.get_vector_size(fixture_path("c1.txt")), 4u);
  // The first line is "11 0.5 x 4.0": the unreadable x is counted, so this is a count of fields
  // and not of numbers.
  EXPECT_EQ(io.get_vector_size(fixture_path("fields.txt")), 4u);
  // A return value of 0 does not tell an empty file from one that cannot be opened.
  EXPECT_EQ(io.get_vector_size((dir / "empty.txt").string()), 0u);
  EXPECT_EQ(io.get_vector_size((dir / "missing.txt").string()), 0u);
}

TEST(KmeansOutput, AlternatingClusterAndValueLinesByPosition) {
  TempDir dir;
  // Position 9 does not occur in the parsed output; it is there to show that parsing keeps entries
  // already in the map.
  FileIO::KmeansClusters clusters{{9, {4}}};
  FileIO::KmeansValues values;
  const auto result =
      run_in_child(dir.path(), [&] { FileIO().parse_r_ckmean_output(fixture_path("kmeans.txt"), clusters, values); });
  // The position is printed for the cluster line and again for the value line, hence twice each.
  EXPECT_EQ(result.out, "Residue position: 1\nResidue position: 1\nResidue position: 2\nResidue position: 2\n");

  FileIO().parse_r_ckmean_output(fixture_path("kmeans.txt"), clusters, values);
  // Clusters and values of a position belong together by index: at position 1 the values 0.5 and
  // 0.6 are in cluster 1 and 1.9 is in cluster 2.
  EXPECT_EQ(clusters, (FileIO::KmeansClusters{{1, {1, 1, 2}}, {2, {2, 2, 1}}, {9, {4}}}));
  EXPECT_EQ(values, (FileIO::KmeansValues{{1, {0.5f, 0.6f, 1.9f}}, {2, {1.1f, 1.2f, 0.4f}}}));

  FileIO().parse_r_ckmean_output((dir / "missing.txt").string(), clusters, values);
  // A file that cannot be opened leaves the maps alone and, unlike a missing list, does not end
  // the process.
  EXPECT_EQ(clusters.size(), 3u);
}

// Centroid residues have a CEN pseudo-atom in place of the side chain, which full-atom residues
// lack. Residues count from 1, so a pose that is not empty must have at least two of them here.
bool is_centroid(const core::pose::Pose& pose) { return !pose.empty() && pose.residue(2).has("CEN"); }

TEST(ModelReaders, CentroidModelNamedInUpperCase) {
  TempDir dir;
  fs::copy_file(first_model("ctf_decoys_629"), dir / "model_a.pdb");
  const FileIO io;
  std::string name = "old";
  core::pose::Pose pose;
  ASSERT_TRUE(io.read_pose_no_stout((dir / "model_a.pdb").string(), name, pose));
  EXPECT_EQ(name, "MODEL_A");
  EXPECT_EQ(pose.total_residue(), 68u);
  EXPECT_TRUE(is_centroid(pose));

  core::pose::Pose untouched;
  EXPECT_FALSE(io.read_pose_no_stout("", name, untouched));
  // This path has no directory part; like the empty path it must return false and leave the pose
  // empty.
  EXPECT_FALSE(io.read_pose_no_stout("model_a.pdb", name, untouched));
  EXPECT_TRUE(untouched.empty());

  PoseMap poses;
  // The overload that fills a map keeps the case of the file name in its key, unlike the one above
  // that returns the name.
  io.read_pose_no_stout((dir / "model_a.pdb").string(), poses);
  ASSERT_EQ(poses.count("model_a"), 1u);
  EXPECT_TRUE(is_centroid(poses["model_a"]));

  core::pose::Pose full_atom;
  // This reader takes the pose first and the path second, and builds full-atom residues from the
  // same file.
  io.read_standard_pose(full_atom, (dir / "model_a.pdb").string());
  EXPECT_EQ(full_atom.total_residue(), 68u);
  EXPECT_FALSE(is_centroid(full_atom));
}

TEST(ModelReaders, PathVectorsAndListsWithTheirCountLines) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const auto models = test_support::model_files("ctf_decoys_629");
  // Two of the three files share the base name m1, so they compete for one key.
  fs::copy_file(models[0], dir / "a" / "m1.pdb");
  fs::copy_file(models[1], dir / "b" / "m1.pdb");
  fs::copy_file(models[2], dir / "b" / "m2.pdb");
  const std::vector<std::string> paths = {(dir / "a" / "m1.pdb").string(), (dir / "b" / "m1.pdb").string(),
                                          (dir / "b" / "m2.pdb").string()};
  const std::string list = write_list(dir, paths);
  const FileIO io;

  PoseMap poses{{"old", core::pose::Pose()}};
  // An empty vector leaves the map alone, while the next call, with paths, drops the "old" entry.
  io.read_poses(std::vector<std::string>{}, poses);
  EXPECT_EQ(poses.count("old"), 1u);
  io.read_poses(paths, poses);
  ASSERT_EQ(poses.size(), 2u);
  // The vector form of read_poses gives full-atom poses; the list form further down gives centroid
  // ones.
  EXPECT_FALSE(is_centroid(poses["m1"]));
  // The later m1 (from b/) replaced the earlier one.
  const auto first_ca = test_support::read_ca(paths[0]).front();
  const auto second_ca = test_support::read_ca(paths[1]).front();
  // If both files had the same coordinate, the check below would pass whichever of them had won.
  ASSERT_NE(first_ca[0], second_ca[0]);
  const auto& residue = poses["m1"].residue(1);
  EXPECT_NEAR(residue.xyz(residue.atom_index("CA")).x(), second_ca[0], 1e-9);

  io.read_poses(list, poses);
  ASSERT_EQ(poses.size(), 2u);
  EXPECT_TRUE(is_centroid(poses["m2"]));

  const auto vector_form = run_in_child(dir.path(), [&] {
    PoseMap read;
    io.read_poses_no_stout(paths, read);
  });
  // The count is of map entries, so three paths with two distinct names print 2. The vector and
  // list forms pad the number differently, and both texts are compared exactly.
  EXPECT_EQ(vector_form.out, "# of denovo models: 2\n");
  const auto list_form = run_in_child(dir.path(), [&] {
    PoseMap read;
    io.read_poses_no_stout(list, read);
  });
  EXPECT_EQ(list_form.out, "# of denovo models:               2\n");
  const auto missing_list = run_in_child(dir.path(), [&] {
    PoseMap read;
    io.read_poses_no_stout((dir / "missing.list").string(), read);
  });
  EXPECT_EQ(missing_list.exit_status, 1);
  EXPECT_EQ(missing_list.out, "Fatal: unable to open file.\n");
}

}  // namespace
