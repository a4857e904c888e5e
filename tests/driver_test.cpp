#include "src/driver.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.hh"

namespace {

using test_support::executable;
using test_support::run;
using test_support::source_dir;
using test_support::split_lines;
using test_support::TempDir;

OptionMap parse(std::vector<std::string> words) {
  words.insert(words.begin(), "Vardelin");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  OptionMap options;
  option_parser(static_cast<int>(argv.size()), argv.data(), options);
  return options;
}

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

TEST(ReadRunOptions, DefaultsApplyToAbsentAndEmptyValues) {
  for (const OptionMap& options : {OptionMap{}, OptionMap{{"--window_size", ""}, {"--output_filename", ""},
                                                          {"--cluster_radius", ""}, {"--path_to_native", "x.pdb"}}}) {
    const auto read = read_run_options(options);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->path_to_models, "");
    EXPECT_EQ(read->window_size, 17u);
    EXPECT_EQ(read->output_filename, "rsd_scores.out");
    EXPECT_EQ(read->cluster_selection_mode, 1u);
    EXPECT_EQ(read->proportion, 1u);
    EXPECT_EQ(read->number_of_fragment, 200u);
    EXPECT_EQ(read->fragment_per_cluster, 10u);
    EXPECT_EQ(read->cluster_radius, 1.0f);
  }
}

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
  EXPECT_EQ(read->cluster_selection_mode, 2u);
  EXPECT_EQ(read->proportion, 2u);
  EXPECT_EQ(read->number_of_fragment, 0u);
  EXPECT_EQ(read->fragment_per_cluster, 3u);
  EXPECT_EQ(read->cluster_radius, 0.75f);

  // Integers are taken to 32 bits: 2^32 + 17 reads as 17.
  EXPECT_EQ(read_run_options({{"--window_size", "4294967313"}})->window_size, 17u);
  EXPECT_EQ(read_run_options({{"--cluster_radius", "abc"}})->cluster_radius, 0.0f);
}

TEST(ReadRunOptions, RejectsWindowsOfNoResiduesAndNegativeCounts) {
  for (const OptionMap& options : {OptionMap{{"--window_size", "abc"}}, OptionMap{{"--window_size", "0"}},
                                   OptionMap{{"--window_size", "-5"}}, OptionMap{{"--window_size", "2147483648"}},
                                   OptionMap{{"--number_of_fragment", "-1"}},
                                   OptionMap{{"--fragment_per_cluster", "-10"}}}) {
    EXPECT_FALSE(read_run_options(options).has_value()) << ::testing::PrintToString(options);
  }
}

const std::string setup_line = "Setup Kelvora(uses for parsing pdbs and others)";

std::string flags() { return "@" + (source_dir() / "examples/demo.flags").string(); }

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

TEST(Driver, UnusableCommandLinesPrintTheUsageText) {
  TempDir dir;
  const std::string list = (dir / "list.txt").string();
  struct Case {
    std::vector<std::string> arguments;
    bool setup_first;
  };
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
    std::snprintf(name, sizeof name, "1D3Z_m%04d.pdb", k);
    out << (models / name).string() << '\n';
  }
}

TEST(Driver, StartUpAndInputFailuresEndTheRunBeforeAnyOutputFile) {
  TempDir dir;
  write_model_list(dir / "list.txt", 6);
  std::filesystem::create_directory(dir / "sub");
  test_support::write_file(dir / "blank.txt", test_support::read_file(dir / "list.txt") + "\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string last_out_line;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--path_to_models", "list.txt", "-r", "@/nonexistent/demo.flags"},
       setup_line,
       "fatal: /nonexistent/demo.flags: cannot read flags file (No such file or directory)\n"},
      {{"--path_to_models", "missing.txt", "-r", flags()}, "Fatal: unable to open file.", ""},
      {{"--path_to_models", "", "-r", flags()}, "Fatal: unable to open file.", ""},
      {{"--path_to_models", "blank.txt", "-r", flags()},
       "reading denovo models...",
       "fatal: cannot read model  (line 7 of blank.txt): blank line\n"},
      {{"--path_to_models", "list.txt", "-r", flags(), "--output_filename", "sub/none/report.out"},
       "# of denovo models: 6",
       "fatal: cannot open report file sub/none/report.out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto result = run(executable(), c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    const auto lines = split_lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_out_line);
    EXPECT_EQ(result.err, c.err);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().extension(), ".pdb") << entry.path();
      EXPECT_NE(entry.path().filename(), "rsd_scores.out");
    }
  }
}

TEST(Driver, ReportThatCannotBeWrittenIsFatal) {
  TempDir dir;
  write_model_list(dir / "list.txt", 6);
  const auto result = run(executable(),
                          {"--path_to_models", "list.txt", "-r", flags(), "--window_size", "69",
                           "--number_of_fragment", "3", "--output_filename", "/dev/full"},
                          dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: cannot write report file /dev/full\n");
  EXPECT_EQ(split_lines(result.out).back(), "  clustering fragments for residue     1");
}

TEST(Driver, WindowLongerThanTheModelsGivesAnEmptyReport) {
  TempDir dir;
  write_model_list(dir / "list.txt", 3);
  test_support::write_file(dir / "rsd_scores.out", "old report\n");
  const auto result =
      run(executable(), {"-r", flags(), "--path_to_models", "list.txt", "--window_size", "70"}, dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, setup_line +
                            "\nreading denovo models...\n# of residues:      69\n# of denovo models: 3\n"
                            "perform clustering...\ndone!!!.\n");
  EXPECT_EQ(test_support::read_file(dir / "rsd_scores.out"), "");
}

}  // namespace
