/*
 * Checks the command line program at two levels. The first tests call the option functions
 * directly: words are paired into an option map, the map is turned into typed run options, and the
 * timings switch is filtered out of the arguments. The Driver tests start the built executable in
 * a temporary folder and compare its exit status, both output streams and the files it leaves.
 * Expected texts are matched exactly, so rewording a message in the program means changing it here
 * too.
 */
#include "driver/driver.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/Workers.hh"
#include "support/test_support.hh"

namespace {

using test_support::executable;
using test_support::run;
using test_support::source_dir;
using test_support::split_lines;
using test_support::TempDir;

// Builds the argument array the way main receives it, with the program name first. The pointers
// refer to the buffers of the strings in words, so the name has to be inserted before they are
// taken, and words must stay unchanged until the parser returns.
OptionMap parse(std::vector<std::string> words) {
  words.insert(words.begin(), "Vardelin");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  OptionMap options;
  option_parser(static_cast<int>(argv.size()), argv.data(), options);
  return options;
}

// Words are taken two at a time as name and value, whatever they look like, and a repeated name
// keeps its last value. "-r" in a name position leaves no entry in the map.
TEST(OptionParser, PairsArgumentsPositionally) {
  struct Case {
    std::vector<std::string> words;
    OptionMap expected;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"-r", "@flags"}, {}},
      {{"--path_to_models", "list.txt", "-r", "@flags"}, {{"--path_to_models", "list.txt"}}},
      {{"--window_size", "9", "--window_size", "11"}, {{"--window_size", "11"}}},
      {{"--output_filename", ""}, {{"--output_filename", ""}}},
      {{"--path_to_models", "--window_size"}, {{"--path_to_models", "--window_size"}}},
      {{"window_size", "9"}, {{"window_size", "9"}}},
      // "-r" in a value position is a value; the pair after it is still read.
      {{"--output_filename", "-r", "--window_size", "5"}, {{"--output_filename", "-r"}, {"--window_size", "5"}}},
      // A key without a value is left out.
      {{"--window_size", "9", "--proportion"}, {{"--window_size", "9"}}},
      {{"--window_size", "9", "-r"}, {{"--window_size", "9"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.words), c.expected) << ::testing::PrintToString(c.words);
  }
}

// An option given with an empty value must read the same as one not given at all, so both maps go
// through the same expectations. The second map also holds an option that has no influence on the
// values checked.
TEST(ReadRunOptions, DefaultsApplyToAbsentAndEmptyValues) {
  for (const OptionMap& options : {OptionMap{}, OptionMap{{"--window_size", ""},
                                                          {"--output_filename", ""},
                                                          {"--cluster_radius", ""},
                                                          {"--path_to_native", "x.pdb"}}}) {
    const auto read = read_run_options(options);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path_to_models, "");
    EXPECT_EQ(read->window_size, 17u);
    EXPECT_EQ(read->output_filename, "rsd_scores.out");
    EXPECT_EQ(read->settings.cluster_selection_mode, 1u);
    EXPECT_EQ(read->settings.proportion, 1u);
    EXPECT_EQ(read->settings.number_of_fragment, 200u);
    EXPECT_EQ(read->settings.fragment_per_cluster, 10u);
    EXPECT_EQ(read->settings.cluster_radius, 1.0f);
  }
}

// Numbers lose leading blanks and anything after the last usable digit: " 12xyz" reads as 12 and
// "3.9" as 3. Paths are kept as given, including the leading blank of " list.txt".
TEST(ReadRunOptions, ReadsValuesAsTheCLibraryDoes) {
  const auto read = read_run_options({{"--path_to_models", " list.txt"},
                                      {"--window_size", " 12xyz"},
                                      {"--output_filename", "out.txt"},
                                      {"--cluster_selection_mode", "2"},
                                      {"--proportion", "+2"},
                                      {"--number_of_fragment", "0"},
                                      {"--fragment_per_cluster", "3.9"},
                                      {"--cluster_radius", "0.75"}});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->path_to_models, " list.txt");
  EXPECT_EQ(read->window_size, 12u);
  EXPECT_EQ(read->output_filename, "out.txt");
  EXPECT_EQ(read->settings.cluster_selection_mode, 2u);
  EXPECT_EQ(read->settings.proportion, 2u);
  EXPECT_EQ(read->settings.number_of_fragment, 0u);
  EXPECT_EQ(read->settings.fragment_per_cluster, 3u);
  EXPECT_EQ(read->settings.cluster_radius, 0.75f);

  // Integers that do not fit 32 bits are refused, never wrapped (2^32 + 17
  // would read as 17).
  for (const char* key : {"--window_size", "--cluster_selection_mode", "--proportion", "--number_of_fragment",
                          "--fragment_per_cluster"}) {
    // The three values lie above the unsigned 32-bit range, one below the smallest signed 32-bit
    // integer, and beyond 64 bits, so the last one overflows even a 64-bit conversion.
    EXPECT_FALSE(read_run_options({{key, "4294967313"}})) << key;
    EXPECT_FALSE(read_run_options({{key, "-2147483649"}})) << key;
    EXPECT_FALSE(read_run_options({{key, "99999999999999999999"}})) << key;
  }
  // 2^31 - 1 is the largest window accepted; the next test shows 2147483648 refused.
  EXPECT_EQ(read_run_options({{"--window_size", "2147483647"}})->window_size, 2147483647u);
  // Text without a number reads as 0, which a radius may be; for the window size the same text
  // leads to a refusal.
  EXPECT_EQ(read_run_options({{"--cluster_radius", "abc"}})->settings.cluster_radius, 0.0f);
}

// "abc" is refused because it reads as 0, and a window needs at least one residue. The two counts
// may be 0 but not negative.
TEST(ReadRunOptions, RejectsWindowsOfNoResiduesAndNegativeCounts) {
  for (const OptionMap& options :
       {OptionMap{{"--window_size", "abc"}}, OptionMap{{"--window_size", "0"}}, OptionMap{{"--window_size", "-5"}},
        OptionMap{{"--window_size", "2147483648"}}, OptionMap{{"--number_of_fragment", "-1"}},
        OptionMap{{"--fragment_per_cluster", "-10"}}}) {
    EXPECT_FALSE(read_run_options(options).has_value()) << ::testing::PrintToString(options);
  }
}

// The thread count is parsed more strictly than the other integers: " 4", "+4" and "4x" are
// refused here, though the window size accepts a leading blank and trailing letters.
TEST(ReadRunOptions, ThreadsDefaultToTheCoresAndMustBeAWholeNumberOfAtLeastOne) {
  EXPECT_EQ(read_run_options({})->threads, available_cores());
  EXPECT_EQ(read_run_options({{"--threads", ""}})->threads, available_cores());
  EXPECT_EQ(read_run_options({{"--threads", "1"}})->threads, 1u);
  EXPECT_EQ(read_run_options({{"--threads", "24"}})->threads, 24u);
  for (const std::string value : {"0", "-1", "abc", "4x", " 4", "+4", "2.5", "99999999999"}) {
    EXPECT_FALSE(read_run_options({{"--threads", value}}).has_value()) << value;
  }
}

// The switch stands alone, without a value, so it has to be removed before words are paired; left
// in, it would shift each later name into a value position. Only a word in a name position counts,
// which is why "--output_filename --timings" stays whole and found remains false.
TEST(TimingsSwitch, IsTakenOutWhereAnOptionNameStands) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> kept;
    bool found;
  };
  const std::vector<Case> cases = {
      {{"-r", "@f", "--window_size", "9"}, {"-r", "@f", "--window_size", "9"}, false},
      {{"--timings", "-r", "@f"}, {"-r", "@f"}, true},
      {{"-r", "@f", "--timings", "--window_size", "9"}, {"-r", "@f", "--window_size", "9"}, true},
      {{"-r", "@f", "--timings"}, {"-r", "@f"}, true},
      {{"--timings", "--timings", "-r", "@f"}, {"-r", "@f"}, true},
      // As a value it is a value.
      {{"--output_filename", "--timings", "-r", "@f"}, {"--output_filename", "--timings", "-r", "@f"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "Vardelin");
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    bool found = false;
    // The result is laid out like argv, with the program name first and a null pointer last. The
    // comparison below strips both ends to get back to the bare words.
    const std::vector<char*> kept = without_timings_switch(static_cast<int>(argv.size()), argv.data(), found);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), nullptr);
    std::vector<std::string> kept_words(kept.begin() + 1, kept.end() - 1);
    EXPECT_EQ(kept_words, c.kept) << ::testing::PrintToString(c.words);
    EXPECT_EQ(found, c.found) << ::testing::PrintToString(c.words);
  }
}

const std::string setup_line = "Setup Kelvora(uses for parsing pdbs and others)";

std::string flags() { return "@" + (source_dir() / "examples/demo.flags").string(); }

// Compared with standard output character by character, so column spacing and the final newline
// matter as much as the words.
std::string usage_text() {
  return "Usage:\n"
         "  Vardelin -r @flags --path_to_models path to file\n"
         "   -r flags contains kelvora dependencies (set -database to Kelvora database path).\n"
         "   --path_to_models         path to file that contains list of models with full path.\n"
         "   optional (use default value)\n"
         "   --window_size            (default 17).\n"
         "   --path_to_native         path to the native structure for testing only (compute RMSD).\n"
         "   --number_of_fragment     (default 200)\n"
         "   --fragment_per_cluster   (default 10)\n"
         "   --cluster_radius         (default 1.0)\n";
}

// No list file is created, and standard error must stay empty, so these runs have to stop before
// they try to open the list.
TEST(Driver, UnusableCommandLinesPrintTheUsageText) {
  TempDir dir;
  const std::string list = (dir / "list.txt").string();
  struct Case {
    std::vector<std::string> arguments;
    bool setup_first;
  };
  // The setup line is absent when --path_to_models is missing or the words do not pair up, and
  // present when the run stops later, over a missing -r or a bad value. The last case has six
  // words, but five once --timings is taken out, so it counts as unpaired.
  const std::vector<Case> cases = {
      {{}, false},
      {{"-r", flags()}, false},
      {{"--path_to_models", list}, true},
      {{"--path_to_models", list, "-r", flags(), "--window_size"}, false},
      {{"--path_to_models", list, "-r"}, false},
      {{"--path_to_models", "-r"}, true},
      {{"--path_to_models", list, "-r", flags(), "--window_size", "0"}, true},
      {{"--path_to_models", list, "-r", flags(), "--window_size", "-5"}, true},
      {{"--path_to_models", list, "-r", flags(), "--window_size", "abc"}, true},
      {{"--path_to_models", list, "-r", flags(), "--number_of_fragment", "-200"}, true},
      {{"--path_to_models", list, "-r", flags(), "--threads", "0"}, true},
      {{"--path_to_models", list, "-r", flags(), "--threads", "many"}, true},
      {{"--timings", "--path_to_models", list, "-r", flags(), "--threads"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto result = run(executable(), c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, (c.setup_first ? setup_line + "\n" : "") + usage_text());
    EXPECT_EQ(result.err, "");
  }
}

// A list of models of the demo ensemble, given with full paths.
void write_model_list(const std::filesystem::path& list, int count) {
  std::ofstream out(list);
  const auto models = source_dir() / "examples/ubq_nmr_398/models";
  for (int k = 1; k <= count; ++k) {
    char name[32];
    // The number is padded to four digits, so k = 1 gives 1D3Z_m0001.pdb. Even the longest int
    // leaves room in the 32 characters.
    std::snprintf(name, sizeof name, "1D3Z_m%04d.pdb", k);
    out << (models / name).string() << '\n';
  }
}

TEST(Driver, StartUpAndInputFailuresEndTheRunBeforeAnyOutputFile) {
  TempDir dir;
  write_model_list(dir / "list.txt", 6);
  // Only "sub" exists, so the report path sub/none/report.out points into a folder that is not
  // there and cannot be opened.
  std::filesystem::create_directory(dir / "sub");
  test_support::write_file(dir / "blank.txt", test_support::read_file(dir / "list.txt") + "\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string last_out_line;
    std::string err;
  };
  // The cases fail at successively later stages: reading the flags, opening the list, reading the
  // models, opening the report. The last line on standard output shows how far the run got.
  const std::vector<Case> cases = {
      {{"--path_to_models", "list.txt", "-r", "@/nonexistent/demo.flags"},
       setup_line,
       "fatal: /nonexistent/demo.flags: cannot read flags file (No such file or directory)\n"},
      {{"--path_to_models", "missing.txt", "-r", flags()},
       "Fatal: unable to open file.",
       "fatal: cannot open list file \"missing.txt\": No such file or directory\n"},
      {{"--path_to_models", "", "-r", flags()},
       "Fatal: unable to open file.",
       "fatal: cannot open list file \"\": No such file or directory\n"},
      {{"--path_to_models", ".", "-r", flags()},
       "Fatal: unable to open file.",
       "fatal: cannot open list file \".\": is a directory\n"},
      {{"--path_to_models", "blank.txt", "-r", flags()},
       "reading denovo models...",
       "fatal: cannot read model  (line 7 of blank.txt): blank line\n"},
      {{"--path_to_models", "list.txt", "-r", flags(), "--output_filename", "sub/none/report.out"},
       "# of denovo models: 6",
       "fatal: cannot open report file sub/none/report.out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The program runs inside the temporary folder, so relative names such as list.txt resolve
    // there, and so would any file it wrote.
    const auto result = run(executable(), c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    const auto lines = split_lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_out_line);
    EXPECT_EQ(result.err, c.err);
    // The folder is shared by all cases and looked at after each one, so a stray file is reported
    // under the first case that left it. Subfolders are not searched.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().extension(), ".pdb") << entry.path();
      EXPECT_NE(entry.path().filename(), "rsd_scores.out");
    }
  }
}

// /dev/full can be opened, but writing to it fails for lack of space, so the error appears at the
// write and not at the open. The models have 69 residues, so a window of 69 leaves a single
// position, and the failure belongs to residue 1.
TEST(Driver, ReportThatCannotBeWrittenIsFatal) {
  TempDir dir;
  write_model_list(dir / "list.txt", 6);
  const auto result = run(executable(),
                          {"--path_to_models", "list.txt", "-r", flags(), "--window_size", "69", "--number_of_fragment",
                           "3", "--output_filename", "/dev/full"},
                          dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: src/Residue 606 cannot write the report block of residue 1: No space left on device\n");
  EXPECT_EQ(split_lines(result.out).back(), "  clustering fragments for residue     1");
}

// The first count models of the demo ensemble in name order, with full paths.
void write_ensemble_list(const std::filesystem::path& list, std::size_t count) {
  std::vector<std::filesystem::path> models;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir() / "examples/ubq_nmr_398/models"))
    models.push_back(entry.path());
  // Directory iteration has no defined order; without sorting, the chosen models could differ
  // between machines.
  std::sort(models.begin(), models.end());
  // Taking the smaller number keeps resize from padding the list with empty paths when the folder
  // holds fewer models than asked for.
  models.resize(std::min(count, models.size()));
  std::ofstream out(list);
  for (const auto& model : models) out << model.string() << '\n';
}

// Every file a run left in its folder, by name.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = test_support::read_file(entry.path());
  return files;
}

// What one run produced: its exit status and streams, and the contents of its files by name, held
// in memory so that runs from different folders can be compared.
struct Outcome {
  test_support::RunResult result;
  std::map<std::string, std::string> files;
};

// Each run gets an empty folder, and its files are read before that folder goes out of scope. The
// caller keeps the list elsewhere, so it is not counted among them. The arguments must consist of
// complete pairs, apart from --timings, because further pairs are appended.
Outcome run_in_fresh_folder(const std::filesystem::path& list, std::vector<std::string> arguments) {
  TempDir dir;
  arguments.insert(arguments.end(), {"-r", flags(), "--path_to_models", list.string()});
  Outcome outcome{run(executable(), arguments, dir.path()), {}};
  outcome.files = files_in(dir.path());
  return outcome;
}

// Nearest-first picking draws no random numbers, so runs compare file by file.
TEST(Driver, ThreadCountChangesNothingTheRunWrites) {
  TempDir lists;
  write_ensemble_list(lists / "list.txt", 90);
  for (const std::string proportion : {"1", "2"}) {
    SCOPED_TRACE("proportion " + proportion);
    // A window of 30 on 69 residues leaves 69 - 30 + 1 = 40 positions. With 20 fragments for each,
    // that makes 800 template files, and four more files bring the total to 804.
    const std::vector<std::string> settings = {
        "--cluster_selection_mode", "2",  "--proportion",           proportion, "--window_size",    "30",
        "--number_of_fragment",     "20", "--fragment_per_cluster", "4",        "--cluster_radius", "0.8"};
    std::vector<std::string> one_thread = settings;
    one_thread.insert(one_thread.end(), {"--threads", "1"});
    const Outcome serial = run_in_fresh_folder(lists / "list.txt", one_thread);
    // The run on one thread is the yardstick for the others, so the test stops here if it failed.
    ASSERT_EQ(serial.result.exit_status, 0) << serial.result.err;
    // The templates, the report, the summary, the index and the picture.
    EXPECT_EQ(serial.files.size(), 40u * 20u + 4u);
    for (const std::string threads : {"3", "16"}) {
      std::vector<std::string> threaded = settings;
      threaded.insert(threaded.end(), {"--threads", threads});
      const Outcome parallel = run_in_fresh_folder(lists / "list.txt", threaded);
      EXPECT_EQ(parallel.result.exit_status, 0);
      EXPECT_EQ(parallel.result.out, serial.result.out);
      EXPECT_EQ(parallel.result.err, "");
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of the files.
      EXPECT_TRUE(parallel.files == serial.files) << threads << " threads: the written files differ";
    }
  }
}

TEST(Driver, TimingsGoToStandardErrorAndChangeNothingElse) {
  TempDir lists;
  write_ensemble_list(lists / "list.txt", 30);
  const std::vector<std::string> settings = {"--cluster_selection_mode", "2", "--window_size", "60",
                                             "--number_of_fragment",     "10"};
  const Outcome plain = run_in_fresh_folder(lists / "list.txt", settings);
  std::vector<std::string> timed = settings;
  // Position 2 follows the first complete pair, where a name is expected. At position 1 the switch
  // would be taken as the value of --cluster_selection_mode.
  timed.insert(timed.begin() + 2, "--timings");
  const Outcome with_timings = run_in_fresh_folder(lists / "list.txt", timed);
  EXPECT_EQ(with_timings.result.exit_status, 0);
  EXPECT_EQ(with_timings.result.out, plain.result.out);
  EXPECT_TRUE(with_timings.files == plain.files);
  const auto lines = split_lines(with_timings.result.err);
  // One heading and six labelled lines; the loop below indexes up to lines[6], so a different
  // count has to stop the test.
  ASSERT_EQ(lines.size(), 7u) << with_timings.result.err;
  EXPECT_EQ(lines[0], "timings (wall seconds):");
  const std::vector<std::string> labels = {"loading", "RMSDs", "cluster extraction", "writing", "rest", "total"};
  for (std::size_t k = 0; k < labels.size(); ++k) {
    char label[32] = {};
    double seconds = -1.0;
    // The bracket pattern takes letters and blanks up to the first digit, so the label arrives
    // with its padding, and only its beginning is compared. At most 31 characters are read,
    // leaving room for the terminator.
    EXPECT_EQ(std::sscanf(lines[k + 1].c_str(), "  %31[a-zA-Z ]%lf", label, &seconds), 2) << lines[k + 1];
    EXPECT_EQ(std::string(label).substr(0, labels[k].size()), labels[k]);
    EXPECT_EQ(lines[k + 1].size(), 32u) << lines[k + 1];
    EXPECT_GE(seconds, 0.0) << lines[k + 1];
  }
}

TEST(Driver, WindowLongerThanTheModelsIsFatalBeforeTheReportIsOpened) {
  TempDir dir;
  write_model_list(dir / "list.txt", 3);
  // The old report has the default output name. Opening it for writing would empty it, so finding
  // its text unchanged at the end shows that the run stopped first.
  test_support::write_file(dir / "rsd_scores.out", "old report\n");
  const auto result =
      run(executable(), {"-r", flags(), "--path_to_models", "list.txt", "--window_size", "70"}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, setup_line + "\nreading denovo models...\n# of residues:      69\n# of denovo models: 3\n");
  EXPECT_EQ(result.err,
            "fatal: no position to cluster: windows of 70 residues are longer than the 69 residues of the models\n");
  EXPECT_EQ(test_support::read_file(dir / "rsd_scores.out"), "old report\n");
}

}  // namespace
