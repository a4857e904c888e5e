// Slice runs of the built program joined by the merge against one run over
// all positions, on a real ensemble.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "slices/SliceRecord.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// 46 crystal structures of 69 residues: positions 1..53 with window 17.
const char* const ensemble = "ubq_xray_46";

// The list is passed by its full path because each run works in a directory of its own, where a
// relative name would not be found.
std::vector<std::string> run_arguments(const fs::path& list, const std::string& proportion) {
  return {"-r",
          "@" + (test_support::source_dir() / "examples/demo.flags").string(),
          "--path_to_models",
          list.string(),
          "--cluster_selection_mode",
          "2",
          "--proportion",
          proportion,
          "--number_of_fragment",
          "20",
          "--threads",
          "2"};
}

// The directory is made first because the child changes into it before starting the program and
// ends with status 127 if it cannot. The arguments in more, such as the slice bounds, go after the
// common ones.
test_support::RunResult run_in(const fs::path& dir, std::vector<std::string> arguments,
                               const std::vector<std::string>& more = {}) {
  fs::create_directories(dir);
  arguments.insert(arguments.end(), more.begin(), more.end());
  return test_support::run(test_support::executable(), arguments, dir);
}

// For each proportion a run over all positions is the reference. The same positions are then run
// in slices, the slice reports are merged, and the merged report together with the slices'
// templates must equal the reference files, name by name and byte by byte.
TEST(Slices, MergedSlicesAreOneRunUnderBothDivisions) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set(ensemble) / "models");
  for (const std::string proportion : {"1", "2"}) {
    SCOPED_TRACE("proportion " + proportion);
    const auto arguments = run_arguments(dir / "models.txt", proportion);
    const fs::path whole = dir / ("whole" + proportion);
    const auto one_run = run_in(whole, arguments);
    ASSERT_EQ(one_run.exit_status, 0) << one_run.err;
    // The report and the template files; the summaries of a slice run are
    // those of its positions and are not joined.
    auto one_run_files = test_support::files_in(whole);
    // Keeps the .pdb files and the report, the only files that the slices and the merge are
    // compared on.
    std::erase_if(one_run_files,
                  [](const auto& file) { return !file.first.ends_with(".pdb") && file.first != "rsd_scores.out"; });
    // A slice record belongs to a run over part of the positions, so a whole run must not leave
    // one beside its report.
    EXPECT_FALSE(fs::exists(slice_record_path(whole / "rsd_scores.out")));

    using Slicing = std::vector<std::vector<std::string>>;
    // The first division leaves the outer bounds open, giving 1..26 and 27..53. The second gives
    // every bound, and its last slice ends at 999, beyond position 53: such an end must be
    // accepted and still give the same result.
    for (const Slicing& slicing : {Slicing{{"--last_position", "26"}, {"--first_position", "27"}},
                                   Slicing{{"--first_position", "1", "--last_position", "10"},
                                           {"--first_position", "11", "--last_position", "40"},
                                           {"--first_position", "41", "--last_position", "999"}}}) {
      SCOPED_TRACE(std::to_string(slicing.size()) + " slices");
      // A directory for each division, so files of the two-slice round cannot stand in for missing
      // ones in the three-slice round.
      TempDir slices;
      std::vector<fs::path> reports;
      std::map<std::string, std::string> templates;
      for (std::size_t k = 0; k < slicing.size(); ++k) {
        const fs::path slice_dir = slices / ("slice" + std::to_string(k));
        const auto result = run_in(slice_dir, arguments, slicing[k]);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        reports.push_back(slice_dir / "rsd_scores.out");
        for (const auto& [name, text] : test_support::files_in(slice_dir)) {
          if (name.ends_with(".pdb")) {
            // emplace reports false when the name is already there, so a template written by two
            // slices fails here instead of being merged away unseen.
            EXPECT_TRUE(templates.emplace(name, text).second) << name;
          }
        }
      }
      std::vector<std::string> merge = {"merge", (slices / "rsd_scores.out").string()};
      // The reports are handed over last slice first, so the merge has to order them by their
      // positions and not by their place on the command line.
      for (auto report = reports.rbegin(); report != reports.rend(); ++report) merge.push_back(report->string());
      const auto merged = test_support::run(test_support::tools_executable(), merge, slices.path());
      ASSERT_EQ(merged.exit_status, 0) << merged.err;
      EXPECT_EQ(merged.out + merged.err, "");
      // Stored under the name it has in the reference run, so that one map comparison covers
      // templates and report.
      templates["rsd_scores.out"] = test_support::read_file(slices / "rsd_scores.out");
      // Comparing inside EXPECT_TRUE keeps the full text of all files out of a failure message.
      // The sizes checked next show whether the number of files differs.
      EXPECT_TRUE(templates == one_run_files);
      EXPECT_EQ(templates.size(), one_run_files.size());
    }
  }
}

TEST(Slices, ASliceAfterTheLastPositionOrTurnedRoundIsRefused) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set(ensemble) / "models");
  const auto arguments = run_arguments(dir / "models.txt", "2");
  // The first position past the last valid one, 53. No end is given, and the message shows the
  // open end as 18446744073709551615, the largest 64-bit unsigned number.
  const auto beyond = run_in(dir / "beyond", arguments, {"--first_position", "54"});
  EXPECT_EQ(beyond.exit_status, 1);
  EXPECT_EQ(beyond.err, "fatal: no position in the slice 54..18446744073709551615: the models give positions 1..53\n");
  EXPECT_TRUE(test_support::files_in(dir / "beyond").empty());
  // An end before its start, a start below the first position 1, and a bound that is not a number.
  // Unlike the slice beyond the models, these are answered with the usage text on standard output.
  for (const std::vector<std::string>& slice : std::vector<std::vector<std::string>>{
           {"--first_position", "9", "--last_position", "8"}, {"--first_position", "0"}, {"--last_position", "x"}}) {
    const auto result = run_in(dir / "bad", arguments, slice);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.out.find("Usage:"), std::string::npos);
  }
}

TEST(Slices, MergeRefusesOverlappingSlicesWithOneFatalLineAndWritesNothing) {
  TempDir dir;
  test_support::write_model_list(dir / "models.txt", test_support::data_set(ensemble) / "models");
  const auto arguments = run_arguments(dir / "models.txt", "2");
  // Each slice is valid alone and both runs succeed. Only the merge sees the two together and can
  // notice that position 30 is in both.
  ASSERT_EQ(run_in(dir / "a", arguments, {"--last_position", "30"}).exit_status, 0);
  ASSERT_EQ(run_in(dir / "b", arguments, {"--first_position", "30"}).exit_status, 0);
  const fs::path a = dir / "a" / "rsd_scores.out", b = dir / "b" / "rsd_scores.out";
  // OUT is a relative name, so a merged file would appear in dir, where its absence is checked
  // below.
  const auto merged =
      test_support::run(test_support::tools_executable(), {"merge", "merged.out", a.string(), b.string()}, dir.path());
  EXPECT_EQ(merged.exit_status, 1);
  EXPECT_EQ(merged.err, "fatal: slices overlap: " + a.string() + " holds positions 1..30, " + b.string() +
                            " holds positions 30..53\n");
  EXPECT_FALSE(fs::exists(dir / "merged.out"));
  // An output name without any report is refused as well.
  const auto unpaired = test_support::run(test_support::tools_executable(), {"merge", "merged.out"}, dir.path());
  EXPECT_EQ(unpaired.exit_status, 1);
  EXPECT_EQ(unpaired.err,
            "fatal: merge needs OUT and one or more REPORT arguments (vardelin-tools merge --help lists its "
            "arguments)\n");
}

}  // namespace
