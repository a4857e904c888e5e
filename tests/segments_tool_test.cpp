// End-to-end runs of vardelin-tools segments, and the command lines that
// both subcommands on a model list refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "road/Residue.hh"
#include "support/ca_coordinates.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::split_lines;
using test_support::TempDir;

// The tool runs inside a temporary directory, so the flags file is named from the source tree
// rather than relative to the working directory.
std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

// Every tenth ubiquitin model, in name order, listed in dir/models.txt.
std::vector<fs::path> list_models(const TempDir& dir) {
  // Indices 0, 10, 20 and so on are taken, so 25 models would give three. The returned order is
  // the order of the lines in models.txt, which lets a test say "model k" for both.
  std::vector<fs::path> files;
  const auto all = test_support::model_files("ubq_nmr_398");
  for (std::size_t k = 0; k < all.size(); k += 10) files.push_back(all[k]);
  std::string list;
  for (const fs::path& file : files) list += file.string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  return files;
}

// Only the text after the prefix is returned, so lines that carry the same content under different
// prefixes, as on standard output and in the report, can be compared directly. Matches keep their
// order in the text.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : split_lines(text))
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

// The members of the cluster report block of a position.
std::set<std::string> clustered_models(const std::string& report, unsigned long position) {
  // Being a set, this counts a model listed twice only once, and it stays empty when the report
  // has no block for the position.
  std::set<std::string> members;
  bool inside = false;
  for (const std::string& line : split_lines(report)) {
    // The whole line is compared, so position 1 does not also open the block of position 10.
    if (line == "clustering for residue: " + std::to_string(position)) inside = true;
    if (!inside) continue;
    // Leaving at the density line keeps the members of later blocks out of the result.
    if (line.rfind("cluster density", 0) == 0) break;
    // A member line is two spaces, the name, then a space before anything else. For "  s1 0.5" the
    // search from index 2 finds the space at 4, so 4 - 2 = 2 characters are taken: "s1". With no
    // further space the count is huge and substr takes the rest of the line.
    if (line.rfind("  ", 0) == 0) members.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return members;
}

// Shared by the runs made through segments(). The least number of templates that
// SegmentsOfAnEnsemble accepts goes with the 10 fragments asked for here, so change the two
// together.
const std::vector<std::string> selection = {"--number_of_fragment",     "10", "--fragment_per_cluster", "3",
                                            "--cluster_selection_mode", "2",  "--proportion",           "2"};

// Runs the tool with dir as its working directory, where it looks for models.txt and leaves its
// output. list_models must therefore have been called on the same dir first. The options of the
// single test come last on the command line.
test_support::RunResult segments(const TempDir& dir, std::vector<std::string> options) {
  std::vector<std::string> arguments = {"segments", "-r", flags(), "--path_to_models", "models.txt"};
  arguments.insert(arguments.end(), selection.begin(), selection.end());
  arguments.insert(arguments.end(), options.begin(), options.end());
  return test_support::run(test_support::tools_executable(), arguments, dir.path());
}

TEST(SegmentsTool, SegmentsOfAnEnsemble) {
  TempDir dir;
  const auto files = list_models(dir);
  const auto result = segments(dir, {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // What remains of each line is the start and end position separated by a space, and the report
  // must hold the same segments in the same order.
  const std::vector<std::string> printed = lines_starting(result.out, "selected segments ");
  const std::string report = read_file(dir / "domb_cluster.out");
  EXPECT_EQ(lines_starting(report, "Segments: "), printed);
  // Ubiquitin's five strands and two helices.
  ASSERT_EQ(printed.size(), 7u) << result.out;
  for (const std::string& segment : printed) {
    // stoul stops at the first character that is not a digit, so "12 20" reads as 12. The next
    // line starts at the space, which stoul skips, and reads 20.
    const unsigned long start = std::stoul(segment);
    const unsigned long end = std::stoul(segment.substr(segment.find(' ')));
    // All models are clustered, each segment once, and every template spans the segment.
    EXPECT_EQ(clustered_models(report, start).size(), files.size()) << segment;
    std::size_t templates = 0;
    // Both ends are part of the suffix, so templates written for a segment with another start or
    // end are not counted.
    const std::string suffix = "_" + pad3(static_cast<long>(start)) + "_" + pad3(static_cast<long>(end)) + ".pdb";
    // Each comparison adds 0 or 1, so the sum is the number of matching files.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      templates += entry.path().filename().string().ends_with(suffix);
    EXPECT_GE(templates, 10u) << segment;
  }
}

// With scores, a segment's models are those whose normalised score is within
// the cutoff: model k of n scores k at every position, so the first half of
// the models (normalised scores k / (n - 1) up to 0.5) are clustered.
TEST(SegmentsTool, ScoresChooseTheModelsOfASegment) {
  TempDir dir;
  const auto files = list_models(dir);
  std::string list;
  // Each score file takes the stem of its model's file name, which is how the tool pairs the two;
  // a stem that is not in the model list is refused, as InputsThatDoNotFitAreNamed shows.
  for (std::size_t k = 0; k < files.size(); ++k) {
    const fs::path file = dir / (files[k].stem().string() + ".txt");
    std::string scores;
    // The models have 69 residues, so every position gets a score.
    for (int position = 1; position <= 69; ++position)
      scores += std::to_string(position) + " " + std::to_string(k) + " 0.1\n";
    test_support::write_file(file, scores);
    list += file.string() + "\n";
  }
  test_support::write_file(dir / "scores.txt", list);
  const auto result = segments(dir, {"--score_list", "scores.txt", "--score_cutoff", "0.5"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("# of data file(s): " + std::to_string(files.size())), std::string::npos);
  std::set<std::string> first_half;
  // This is k / (n - 1) <= 0.5 written in whole numbers, which avoids rounding at the boundary.
  // With 13 models k = 6 gives 12 <= 12 and is in; with 12 models k = 6 gives 12 <= 11 and is out.
  for (std::size_t k = 0; 2 * k <= files.size() - 1; ++k) first_half.insert(files[k].stem().string());
  const std::string report = read_file(dir / "domb_cluster.out");
  const std::vector<std::string> segments_found = lines_starting(report, "Segments: ");
  // Without a segment the loop below would check nothing and the test would pass.
  ASSERT_FALSE(segments_found.empty());
  for (const std::string& segment : segments_found) {
    EXPECT_EQ(clustered_models(report, std::stoul(segment)), first_half) << segment;
  }
}

TEST(SegmentsTool, InputsThatDoNotFitAreNamed) {
  TempDir dir;
  list_models(dir);
  // A structure from another data set, one residue shorter than the ubiquitin models.
  const fs::path native = test_support::data_set("ctf_decoys_629") / "native_1ctf.pdb";
  test_support::write_file(dir / "stranger.txt", "1 0.5 0.1\n");
  test_support::write_file(dir / "scores.txt", (dir / "stranger.txt").string() + "\n");
  // The options added to a run that is otherwise valid, and the exact text expected on standard
  // error.
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--path_to_native", native.string()},
       "fatal: native structure " + native.string() + " has 68 residues, the models 69.\n"},
      {{"--score_list", "scores.txt"},
       "fatal: model stranger of score list scores.txt is not in the model list models.txt\n"},
      {{"--score_list", "missing.txt"}, "fatal: cannot open score list missing.txt\n"},
  };
  // The cases share one directory. That works because a refused run must leave no report, which
  // the last check of each round confirms before the next case starts.
  for (const Case& c : cases) {
    const auto result = segments(dir, c.options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "domb_cluster.out"));
  }
}

// Both subcommands on a model list refuse a command line that does not fit
// with one line that says why, and write nothing.
TEST(RoadTools, CommandLinesThatDoNotFit) {
  const std::string f = flags();
  // Expected for both subcommands, and also when other required options are missing too: -r is the
  // one reported.
  const std::string flags_missing = "-r is missing: it must be given, @ and the flags file";
  // Each pair holds the arguments and the bare reason. The "fatal: " in front and the help hint
  // behind are the same for every case and are added in the comparison. No models.txt or
  // scores.txt is ever written here, so the refusal has to come from the command line alone.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"segments"}, flags_missing},
      {{"segments", "--path_to_models", "models.txt"}, flags_missing},
      {{"segments", "-r", f}, "--path_to_models is missing: it must be given, a file"},
      {{"segments", "-r", f, "--path_to_models"}, "--path_to_models has no value: it must be a file"},
      {{"segments", "-r", f, "--path_to_models", "models.txt", "--output_filename", "x"},
       "unknown option --output_filename; did you mean --output_dir?"},
      {{"segments", "-r", f, "--path_to_models", "models.txt", "--number_of_fragment", "-3"},
       "--number_of_fragment -3: it must be a whole number from 0 to 2147483647"},
      {{"segments", "-r", f, "--path_to_models", "models.txt", "--window_size", "0"},
       "--window_size 0: it must be a whole number from 1 to 2147483647"},
      {{"extend", "-r", f, "--path_to_models", "models.txt", "--score_list", "scores.txt"},
       "unknown option --score_list; did you mean --threads?"},
      {{"extend", "-r", f, "--path_to_models", "models.txt", "--fragment_per_cluster", "-1"},
       "--fragment_per_cluster -1: it must be a whole number from 0 to 2147483647"},
      {{"extend", "--path_to_models", "models.txt"}, flags_missing},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // A new directory for each case, so that the emptiness check at the end speaks of this run
    // only.
    TempDir dir;
    const auto result = test_support::run(test_support::tools_executable(), arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // The first argument is the subcommand, so a refused extend must point to the help of extend
    // and not to that of segments.
    EXPECT_EQ(result.err,
              "fatal: " + reason + " (vardelin-tools " + arguments.front() + " --help lists its arguments)\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
