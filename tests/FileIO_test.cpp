/*
 * Checks how FileIO turns a list of model paths into a PoseMap and a vector with one
 * ResidueProfile per residue position. The list is read line by line, each path's base name
 * becomes the key of its pose, and models as long as the first one are registered in the profiles.
 * An unreadable list makes read_model_path throw ListFileError, whereas the loading calls tested
 * for failure end the process and so run in a child.
 */
#include "startup/FileIO.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::read_file;
using test_support::split_lines;
using test_support::TempDir;
using test_support::write_file;

std::filesystem::path model_file(const std::string& name) {
  return test_support::source_dir() / "examples/ubq_nmr_398/models" / (name + ".pdb");
}

// The model's ATOM records of residues numbered up to last_residue only.
std::string truncated_model(const std::string& name, int last_residue) {
  std::string text;
  for (const std::string& line : split_lines(read_file(model_file(name)))) {
    // The residue number stands at offset 22, four characters wide. The prefix test must come
    // first: substr throws on a line shorter than 22 characters, such as END. Lines other than
    // ATOM are copied unchanged.
    if (line.rfind("ATOM", 0) == 0 && std::stoi(line.substr(22, 4)) > last_residue) continue;
    text += line + "\n";
  }
  return text;
}

TEST(FileIO, ModelNameIsTheBaseNameWithoutExtension) {
  struct Case {
    std::string path;
    std::string name;
  };
  // The name runs from the last slash or backslash to the last dot. Without a separator it is
  // empty, as for "m1.pdb", and also when the last dot comes before the last separator, as in
  // "/d.x/model". With no dot at all it runs to the end.
  const std::vector<Case> cases = {
      {"/data/run1/model_0012.pdb", "model_0012"},
      {"/d/a.b.pdb", "a.b"},
      {"/d/.pdb", ""},
      {"m1.pdb", ""},
      {"/d/model", "model"},
      {"/d.x/model", ""},
      {"C:\\runs\\m7.pdb", "m7"},
      {"/d/m1.pdb\r", "m1"},
      {"/d/", ""},
  };
  const FileIO io;
  for (const Case& c : cases) {
    // A non-empty start value shows that an empty result is really written, whereas an empty path
    // leaves the name as it was.
    std::string name = "previous";
    io.parse_file_path(c.path, name);
    EXPECT_EQ(name, c.name) << c.path;
  }
  std::string name = "kept";
  io.parse_file_path("", name);
  EXPECT_EQ(name, "kept");
}

TEST(FileIO, ListLinesAreTakenAsWrittenButForACarriageReturnEndingThem) {
  TempDir dir;
  // The last line ends in a carriage return with no line feed, and must lose it too.
  write_file(dir / "list.txt", "/a/m1.pdb\n\n/b/m2.pdb\r\n /c/m3.pdb\r");
  write_file(dir / "empty.txt", "");
  const FileIO io;
  std::vector<std::string> paths = {"earlier"};
  io.read_model_path((dir / "list.txt").string(), paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"earlier", "/a/m1.pdb", "", "/b/m2.pdb", " /c/m3.pdb"}));

  paths.clear();
  io.read_model_path((dir / "empty.txt").string(), paths);
  EXPECT_TRUE(paths.empty());
  EXPECT_THROW(io.read_model_path((dir / "missing.txt").string(), paths), ListFileError);
  EXPECT_THROW(io.read_model_path("", paths), ListFileError);
  // On Linux a directory can be opened for reading and fails only at the first read, so checking
  // the open alone would miss it.
  EXPECT_THROW(io.read_model_path(dir.path().string(), paths), ListFileError);
}

TEST(FileIO, ModelsOfTheFirstLengthAreRegisteredAtEveryPosition) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  // Cutting after residue number 41 leaves 40 residues, so the numbers in the file are not the
  // positions counted from 1.
  write_file(dir / "short.pdb", truncated_model("1D3Z_m0003", 41));
  // Two files named m1: the later one replaces the earlier model.
  std::filesystem::copy_file(model_file("1D3Z_m0001"), dir / "a/m1.pdb");
  std::filesystem::copy_file(model_file("1D3Z_m0002"), dir / "b/m1.pdb");
  // Order matters: the first path sets the length of 69 that later models must have to be
  // registered.
  write_file(dir / "list.txt", (dir / "a/m1.pdb").string() + "\n" + (dir / "short.pdb").string() + "\n" +
                                   (dir / "b/m1.pdb").string() + "\n" + model_file("2K39_m0001").string() + "\n");

  PoseMap poses;
  std::vector<ResidueProfile> profiles(3);
  FileIO().read_poses((dir / "list.txt").string(), poses, profiles);

  // Four lines give three poses, since m1 occurs twice; the short model is loaded although no
  // profile will list it.
  ASSERT_EQ(poses.size(), 3u);
  EXPECT_EQ(poses.at("short").total_residue(), 40u);
  core::pose::Pose second;
  core::io::pdb::pose_from_pdb(second, model_file("1D3Z_m0002").string());
  // Both poses come from the same file, so the coordinates can be compared exactly.
  EXPECT_EQ(poses.at("m1").residue(1).xyz(2), second.residue(1).xyz(2));

  ASSERT_EQ(profiles.size(), 69u);
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    ResidueProfile& profile = profiles[i];
    EXPECT_EQ(profile.get_rsd_pos(), i + 1);
    // The ids are sorted, m1 appears once despite its two files, and "short" is absent because its
    // length differs.
    EXPECT_EQ(profile.get_model_ids(), (std::vector<std::string>{"2K39_m0001", "m1"}));
    EXPECT_EQ(profile.get_score_titles(), (std::vector<std::string>{"AP_RDS", "AP_STD"}));
    // Registration alone sets both scores to -1, not to the 0 that the score file readers use for
    // an unreadable AP_RDS or AP_STD.
    EXPECT_EQ(profile.get_score("AP_STD", "m1"), -1.0f);
    EXPECT_EQ(profile.get_score("AP_RDS", "2K39_m0001"), -1.0f);
  }
}

TEST(FileIO, EmptyListGivesNoModelsAndNoProfiles) {
  TempDir dir;
  write_file(dir / "list.txt", "");
  // Old content on both sides shows that an empty list clears the map and the profiles.
  PoseMap poses{{"old", core::pose::Pose()}};
  std::vector<ResidueProfile> profiles(2);
  FileIO().read_poses((dir / "list.txt").string(), poses, profiles);
  EXPECT_TRUE(poses.empty());
  EXPECT_TRUE(profiles.empty());
}

TEST(FileIO, TheFirstUnreadableModelEndsTheLoadingWithItsPath) {
  TempDir dir;
  write_file(dir / "text.pdb", "this is not a structure\n");
  struct Case {
    std::string second_line;
    std::string err_start;
  };
  // The blank line has an empty path, hence the two spaces after "model". For the other two cases
  // only the start of the message is fixed, and the reason after the colon is left open.
  const std::vector<Case> cases = {
      {"", "fatal: cannot read model  (line 2 of list.txt): blank line\n"},
      {(dir / "missing.pdb").string(),
       "fatal: cannot read model " + (dir / "missing.pdb").string() + " (line 2 of list.txt): "},
      {(dir / "text.pdb").string(),
       "fatal: cannot read model " + (dir / "text.pdb").string() + " (line 2 of list.txt): "},
  };
  // Later lines that fail too, read side by side with the second one on the
  // worker threads, must not take its place in the report.
  std::string later_lines = (dir / "also_missing.pdb").string() + "\n\n";
  for (int k = 0; k < 20; ++k) later_lines += model_file("1D3Z_m0002").string() + "\n";
  for (const Case& c : cases) {
    write_file(dir / "list.txt", model_file("1D3Z_m0001").string() + "\n" + c.second_line + "\n" + later_lines);
    const auto result = test_support::run_in_child(dir.path(), [] {
      PoseMap poses;
      std::vector<ResidueProfile> profiles;
      // The list is named relative to the child's working directory, and the message repeats that
      // name.
      FileIO().read_poses_no_stout("list.txt", poses, profiles);
    });
    EXPECT_EQ(result.exit_status, 1) << c.second_line;
    // No count line may appear when the loading fails.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
  }
}

TEST(FileIO, CountLinesFollowTheLoading) {
  TempDir dir;
  write_file(dir / "list.txt", model_file("1D3Z_m0001").string() + "\n" + model_file("1D3Z_m0002").string() + "\n" +
                                   model_file("1D3Z_m0003").string() + "\n");
  const auto result = test_support::run_in_child(dir.path(), [] {
    PoseMap poses;
    std::vector<ResidueProfile> profiles;
    FileIO().read_poses_no_stout("list.txt", poses, profiles);
  });
  EXPECT_EQ(result.exit_status, 0);
  // Residues are counted once per position, not once per model: three models of 69 residues print
  // 69.
  EXPECT_EQ(result.out, "# of residues:      69\n# of denovo models: 3\n");

  const auto missing = test_support::run_in_child(dir.path(), [] {
    PoseMap poses;
    std::vector<ResidueProfile> profiles;
    FileIO().read_poses_no_stout("missing.txt", poses, profiles);
  });
  EXPECT_EQ(missing.exit_status, 1);
  // A list that cannot be opened is reported on standard output, while an unreadable model is
  // reported on standard error.
  EXPECT_EQ(missing.out, "Fatal: unable to open file.\n");
}

}  // namespace
