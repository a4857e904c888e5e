/*
 * Checks how command-line words become run options and how the built program behaves when started
 * with them. The parsing tests go through two steps in one process: pair_main_arguments splits the
 * words into key and value pairs, then read_main_options and read_run_options turn the pairs into
 * typed settings or throw OptionError. The Driver tests start the executable in a temporary folder
 * and compare exit status, standard output, standard error and the files left behind. Most
 * expected texts are compared whole, so a change of wording or spacing in a message has to be made
 * here too. The figures for window positions rest on the demo models having 69 residues.
 */
#include "driver/driver.hh"
#include "front/CommandLine.hh"
#include "front/RunOptions.hh"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

using Pairs = std::map<std::string, std::string>;

// Runs the pairing on words as main would receive them. The program name goes in first because
// argv[0] is not part of any pair. The pointers are taken only after that insertion, since it
// moves the strings, and they point into the local copy of words, so they are valid only until
// this function returns.
MainCommandLine paired(std::vector<std::string> words) {
  words.insert(words.begin(), "Vardelin");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  return pair_main_arguments(static_cast<int>(argv.size()), argv.data());
}

// The run options of the main program's pairs.
RunOptions read(const Pairs& pairs) {
  // Fills in the pairs alone and leaves every other member at its default, so a test can state
  // keys and values without going through argv. The warnings of read_main_options are dropped
  // here; a test that needs them has to call it directly.
  MainCommandLine command_line;
  command_line.pairs = pairs;
  return read_run_options(read_main_options(command_line).values);
}

// Gives the text of the OptionError that reading the pairs throws, or an empty string when they
// are accepted. Tests can therefore compare with the exact message, or with "" just to see that
// there was a refusal. Any other exception passes through and fails the test.
std::string refusal(const Pairs& pairs) {
  try {
    read(pairs);
  } catch (const OptionError& e) {
    return e.what();
  }
  return "";
}

// Words are taken two at a time, and the second is a value even when it looks like a key:
// "--path_to_models --window_size" is one pair. Pairing stops at a "-r" standing where a key
// would, a repeated key keeps its last value, and a key with nothing to follow is reported in
// unpaired_key.
TEST(MainCommandLine, PairsArgumentsPositionally) {
  struct Case {
    std::vector<std::string> words;
    Pairs expected;
    // Left out in the rows where each key has its value, so those rows also check that no unpaired
    // key is reported.
    std::string unpaired = "";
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
      {{"--window_size", "9", "--proportion"}, {{"--window_size", "9"}}, "--proportion"},
      {{"--window_size", "9", "-r"}, {{"--window_size", "9"}}, "-r"},
      // --key=value of a known key is one pair in one argument.
      {{"--window_size=9", "--proportion", "2"}, {{"--window_size", "9"}, {"--proportion", "2"}}},
      {{"--output_dir=a=b"}, {{"--output_dir", "a=b"}}},
      {{"--windw=3", "x"}, {{"--windw=3", "x"}}},
      // The switches are taken out where a key stands, and only there.
      {{"--timings", "-r", "@f", "--window_size", "9"}, {{"--window_size", "9"}}},
      {{"--output_filename", "--timings", "-r", "@f"}, {{"--output_filename", "--timings"}}},
  };
  for (const Case& c : cases) {
    const MainCommandLine command_line = paired(c.words);
    EXPECT_EQ(command_line.pairs, c.expected) << ::testing::PrintToString(c.words);
    EXPECT_EQ(command_line.unpaired_key, c.unpaired) << ::testing::PrintToString(c.words);
  }
  // Switches are still recognised after "-r @f", although no pairs are read there. As the value of
  // --output_filename the same word is plain text and sets nothing.
  EXPECT_EQ(paired({"-r", "@f", "--timings"}).switches, std::set<std::string>{"--timings"});
  EXPECT_TRUE(paired({"--output_filename", "--timings"}).switches.empty());
  EXPECT_TRUE(paired({"-r", "@f", "-h"}).help);
  EXPECT_TRUE(paired({"--help"}).help);
  EXPECT_FALSE(paired({"--output_filename", "--help"}).help);
  EXPECT_TRUE(paired({"--version"}).version);
  // The platform is started from the argument after the first "-r", wherever it stands.
  EXPECT_EQ(paired({"--output_filename", "-r", "@a", "-r", "@b"}).flags, "@a");
  // The switch is missing from the arguments that are kept, while the program name and the "-r"
  // pair stay in their order.
  EXPECT_EQ(paired({"--timings", "-r", "@f"}).arguments, (std::vector<std::string>{"Vardelin", "-r", "@f"}));
}

// A row that takes a list, as a command's sizes or thresholds would.
TEST(OptionValue, AListIsReadValueByValueAndRefusedWhole) {
  // With list set, min and max bound each number of the list and not the list as a whole.
  const OptionRow sizes{.key = "--sizes",
                        .kind = ValueKind::whole,
                        .value_name = "N,...",
                        .default_value = "",
                        .default_shown = "",
                        .meaning = "",
                        .fronts = Front::fragments,
                        .min = 1,
                        .max = 99,
                        .list = true};
  EXPECT_EQ(std::get<std::vector<std::uint64_t>>(read_value(sizes, "3,9", false).value),
            (std::vector<std::uint64_t>{3, 9}));
  // One number without a comma is still a valid list, and it is written back without a separator.
  EXPECT_EQ(value_text(read_value(sizes, "17", false).value), "17");
  // The rows are an empty item in the middle, an item that is no number, one below min, one above
  // max, an empty first item, and a blank before the comma. One bad item refuses the whole text,
  // so "3,x" does not come back as a list holding 3.
  for (const std::string text : {"3,,9", "3,x", "0,9", "3,100", ",3", "3 ,9"}) {
    try {
      read_value(sizes, text, false);
      // Reached only when read_value returned instead of throwing.
      ADD_FAILURE() << text;
    } catch (const OptionError& e) {
      // The message quotes the full text of the option and not just the item at fault.
      EXPECT_EQ(std::string(e.what()),
                "--sizes " + text + ": it must be whole numbers from 1 to 99, separated by commas");
    }
  }
}

// An empty value counts as an absent one, so both sets of pairs must give the same options. The
// second set also holds --path_to_native, which is accepted and changes none of the values
// checked.
TEST(MainOptions, DefaultsApplyToAbsentAndEmptyValues) {
  for (const Pairs& pairs : {Pairs{}, Pairs{{"--window_size", ""},
                                            {"--output_filename", ""},
                                            {"--cluster_radius", ""},
                                            {"--seed", ""},
                                            {"--path_to_native", "x.pdb"}}}) {
    const RunOptions options = read(pairs);
    EXPECT_EQ(options.path_to_models, "");
    EXPECT_EQ(options.window_size, 17u);
    EXPECT_EQ(options.output_filename, "rsd_scores.out");
    EXPECT_EQ(options.settings.cluster_selection_mode, 1u);
    EXPECT_EQ(options.settings.proportion, 1u);
    EXPECT_EQ(options.settings.number_of_fragment, 200u);
    EXPECT_EQ(options.settings.fragment_per_cluster, 10u);
    EXPECT_EQ(options.settings.cluster_radius, 1.0f);
    // No seed is a state of its own, distinct from a seed of 0, which is a valid choice.
    EXPECT_FALSE(options.settings.seed.has_value());
    // The default depends on the machine, so it is compared with the same function instead of a
    // fixed number.
    EXPECT_EQ(options.threads, available_cores());
    EXPECT_FALSE(options.overwrite);
    EXPECT_FALSE(options.slice);
  }
}

// For these options the longest leading number counts, as with strtol and strtod: blanks in front
// are skipped and the rest is ignored. So " 12xyz" gives 12, "3.9" read as a whole number gives 3,
// and "0,75" gives 0 because the comma ends the number. "+2" is used up completely and brings no
// warning. Text options keep their blanks, as " list.txt" shows.
TEST(MainOptions, ReadsTheOriginalOptionsAsTheCLibraryDoesAndWarnsOfWhatIsLeftOver) {
  MainCommandLine command_line;
  command_line.pairs = {
      {"--path_to_models", " list.txt"}, {"--window_size", " 12xyz"},  {"--output_filename", "out.txt"},
      {"--cluster_selection_mode", "2"}, {"--proportion", "+2"},       {"--number_of_fragment", "0"},
      {"--fragment_per_cluster", "3.9"}, {"--cluster_radius", "0,75"}, {"--windw_size", "9"}};
  const MainOptions main_options = read_main_options(command_line);
  const RunOptions options = read_run_options(main_options.values);
  EXPECT_EQ(options.path_to_models, " list.txt");
  EXPECT_EQ(options.window_size, 12u);
  EXPECT_EQ(options.output_filename, "out.txt");
  EXPECT_EQ(options.settings.cluster_selection_mode, 2u);
  EXPECT_EQ(options.settings.proportion, 2u);
  EXPECT_EQ(options.settings.number_of_fragment, 0u);
  EXPECT_EQ(options.settings.fragment_per_cluster, 3u);
  EXPECT_EQ(options.settings.cluster_radius, 0.0f);
  // The order counts: the unknown key comes first, then the partly read values, with --window_size
  // before --cluster_radius, which is not the sorted order of the map. The two blanks before 12xyz
  // are the separator and the blank that belongs to the value.
  EXPECT_EQ(main_options.warnings,
            (std::vector<std::string>{"  warning: unknown option --windw_size is ignored; did you mean --window_size?",
                                      "  warning: --window_size  12xyz is read as 12",
                                      "  warning: --fragment_per_cluster 3.9 is read as 3",
                                      "  warning: --cluster_radius 0,75 is read as 0"}));
  EXPECT_EQ(read({{"--cluster_radius", "0.75"}}).settings.cluster_radius, 0.75f);
  // The largest value allowed, 2^31 - 1, is accepted unchanged.
  EXPECT_EQ(read({{"--window_size", "2147483647"}}).window_size, 2147483647u);
  // A selection value the selection does not know is the selection's to refuse.
  EXPECT_EQ(read({{"--proportion", "-1"}}).settings.proportion, UINT64_MAX);
}

// The message repeats the value as given and adds "(read as 0)" only where text was left over:
// "abc" gets it, "0" and "-5" do not. The limits are checked on the number before it is narrowed.
// A radius of 1e39 is refused as not finite because the largest float is about 3.4e38.
TEST(MainOptions, RefusalsNameTheOptionAndWhatItMustBe) {
  const std::string window = "it must be a whole number from 1 to 2147483647";
  const std::vector<std::pair<Pairs, std::string>> cases = {
      {{{"--window_size", "abc"}}, "--window_size abc (read as 0): " + window},
      {{{"--window_size", "0"}}, "--window_size 0: " + window},
      {{{"--window_size", "-5"}}, "--window_size -5: " + window},
      // Beyond 32 bits is refused, never wrapped (2^32 + 17 would read as 17).
      {{{"--window_size", "4294967313"}}, "--window_size 4294967313: " + window},
      {{{"--proportion", "-2147483649"}},
       "--proportion -2147483649: it must be a whole number from -2147483648 to 2147483647"},
      {{{"--number_of_fragment", "-1"}}, "--number_of_fragment -1: it must be a whole number from 0 to 2147483647"},
      {{{"--fragment_per_cluster", "99999999999999999999"}},
       "--fragment_per_cluster 99999999999999999999: it must be a whole number from 0 to 2147483647"},
      {{{"--cluster_radius", "nan"}}, "--cluster_radius nan: it must be a finite number of at least 0"},
      {{{"--cluster_radius", "1e39"}}, "--cluster_radius 1e39: it must be a finite number of at least 0"},
      {{{"--cluster_radius", "-0.5"}}, "--cluster_radius -0.5: it must be a finite number of at least 0"},
      // The options beyond the original ones are read strictly.
      {{{"--threads", "0"}}, "--threads 0: it must be a whole number from 1 to 4294967295"},
      {{{"--threads", " 4"}}, "--threads  4: it must be a whole number from 1 to 4294967295"},
      {{{"--seed", "-1"}}, "--seed -1: it must be a whole number from 0 to 18446744073709551615"},
      {{{"--seed", "18446744073709551616"}},
       "--seed 18446744073709551616: it must be a whole number from 0 to 18446744073709551615"},
      {{{"--overwrite", "yes"}}, "--overwrite yes: it must be 0 or 1"},
      {{{"--first_position", "0"}}, "--first_position 0: it must be a whole number from 1 to 18446744073709551615"},
      {{{"--first_position", "5"}, {"--last_position", "3"}},
       "--first_position 5 is after --last_position 3: the first position must not be after the last"},
      // A value that is itself a key of the program is a missing value.
      {{{"--output_dir", "--seed"}}, "--output_dir has no value (--seed is an option): it must be a folder"},
  };
  for (const auto& [pairs, expected] : cases) EXPECT_EQ(refusal(pairs), expected) << ::testing::PrintToString(pairs);
  // Only the fact of a refusal is checked from here on, not its wording.
  for (const std::string radius : {"inf", "-inf"}) EXPECT_NE(refusal({{"--cluster_radius", radius}}), "") << radius;
  // Each of these would pass under the lenient reading of the older options, which takes "12x" as
  // 12 and "+1" as 1. The seed must consist of digits alone.
  for (const std::string seed : {"abc", "12x", " 12", "1.5", "+1"}) EXPECT_NE(refusal({{"--seed", seed}}), "") << seed;
  for (const std::string overwrite : {"2", "-1"}) EXPECT_NE(refusal({{"--overwrite", overwrite}}), "") << overwrite;
  EXPECT_EQ(read({{"--cluster_radius", "0"}}).settings.cluster_radius, 0.0f);
  // The optional is compared with a plain number, so the check also fails when no seed was set.
  EXPECT_EQ(read({{"--seed", "0"}}).settings.seed, 0u);
  EXPECT_EQ(read({{"--seed", "18446744073709551615"}}).settings.seed, UINT64_MAX);
  EXPECT_EQ(read({{"--threads", "24"}}).threads, 24u);
  EXPECT_TRUE(read({{"--overwrite", "1"}}).overwrite);
  // A key is accepted as the value of --path_to_models, whereas --output_dir in the table above
  // refuses one as a missing value.
  EXPECT_EQ(read({{"--path_to_models", "--window_size"}}).path_to_models, "--window_size");
}

// The first line the program prints once it gets as far as setting up. The tests use it to tell
// how far a run came before it failed.
const std::string setup_line = "Setup Kelvora(uses for parsing pdbs and others)";

// The path is built from the source folder because the program runs in a temporary folder, where a
// path relative to the examples would not be found.
std::string flags() { return "@" + (source_dir() / "examples/demo.flags").string(); }

// Must match the program's text byte for byte, since the whole of standard output is compared with
// it. It names only some of the accepted options; --threads and --seed, for example, are not in
// it.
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

// The list file is named but not created, so these refusals must come before the program tries to
// open it; otherwise the reason would be about the file. It also lets the folder be checked for
// being completely empty afterwards.
TEST(Driver, UnusableCommandLinesPrintTheUsageTextAndNameTheOption) {
  TempDir dir;
  const std::string list = (dir / "list.txt").string();
  struct Case {
    std::vector<std::string> arguments;
    // Whether the setup line stands before the usage text. A key without a value, or a missing
    // --path_to_models, ends the run before that line; a value out of range, or a missing "-r"
    // when --path_to_models is given, ends it after.
    bool setup_first;
    std::string reason;
  };
  const std::string window = ": it must be a whole number from 1 to 2147483647";
  const std::vector<Case> cases = {
      {{}, false, "-r and --path_to_models are missing: both must be given"},
      {{"-r", flags()}, false, "--path_to_models is missing: it must be given, a file"},
      {{"--path_to_models", list}, true, "-r is missing: it must be given, @ and the flags file"},
      {{"--path_to_models", list, "-r", flags(), "--window_size"}, false, "--window_size has no value" + window},
      {{"--path_to_models", list, "-r"}, false, "-r has no value: it must be @ and the flags file"},
      {{"--path_to_models", "-r"}, true, "-r is missing: it must be given, @ and the flags file"},
      {{"--path_to_models", list, "-r", flags(), "--window_size", "0"}, true, "--window_size 0" + window},
      {{"--path_to_models", list, "-r", flags(), "--window_size", "abc"},
       true,
       "--window_size abc (read as 0)" + window},
      {{"--path_to_models", list, "-r", flags(), "--number_of_fragment", "-200"},
       true,
       "--number_of_fragment -200: it must be a whole number from 0 to 2147483647"},
      {{"--path_to_models", list, "-r", flags(), "--threads", "many"},
       true,
       "--threads many: it must be a whole number from 1 to 4294967295"},
      {{"--timings", "--path_to_models", list, "-r", flags(), "--threads"},
       false,
       "--threads has no value: it must be a whole number from 1 to 4294967295"},
      {{"--path_to_models", list, "-r", flags(), "--output_dir", "--seed"},
       true,
       "--output_dir has no value (--seed is an option): it must be a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto result = run(executable(), c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, (c.setup_first ? setup_line + "\n" : "") + usage_text());
    EXPECT_EQ(result.err, "fatal: " + c.reason + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// A list of models of the demo ensemble, given with full paths.
void write_model_list(const std::filesystem::path& list, int count) {
  std::ofstream out(list);
  const auto models = source_dir() / "examples/ubq_nmr_398/models";
  for (int k = 1; k <= count; ++k) {
    // The number is padded to four digits, so k = 7 gives 1D3Z_m0007.pdb. That takes 14 characters
    // and the closing zero, well within the 32.
    char name[32];
    std::snprintf(name, sizeof name, "1D3Z_m%04d.pdb", k);
    out << (models / name).string() << '\n';
  }
}

// Each row makes the run fail at a later stage, and the last line on standard output shows which
// stage was reached.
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
       "fatal: cannot open report file sub/none/report.out: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto result = run(executable(), c.arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    const auto lines = split_lines(result.out);
    // Has to be an ASSERT, which leaves the test: calling back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_out_line);
    EXPECT_EQ(result.err, c.err);
    // The folder still holds the input lists, so it cannot be checked for being empty. Instead no
    // model file and no report under its default name may be there. Subfolders are not searched.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().extension(), ".pdb") << entry.path();
      EXPECT_NE(entry.path().filename(), "rsd_scores.out");
    }
  }
}

// Files may not grow past 4096 bytes: the summary's and the index's headers
// fit, the first report block of the 398 models of the demo ensemble does not.
void limit_file_size() {
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead, which
  // is the "File too large" the test expects. Both the ignored signal and the limit outlast an
  // exec.
  signal(SIGXFSZ, SIG_IGN);
  // The soft and the hard limit are the same, so an unprivileged process cannot raise its limit
  // again.
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A window of 69 on models of 69 residues leaves 69 - 69 + 1 = 1 position, so the first report
// block is also the only one. The progress line of residue 1 must be the last output, which shows
// that the run stops at the failed write.
TEST(Driver, ReportThatCannotBeWrittenIsFatal) {
  TempDir dir;
  test_support::write_model_list(dir / "list.txt", source_dir() / "examples/ubq_nmr_398/models");
  const auto result = run(
      executable(), {"--path_to_models", "list.txt", "-r", flags(), "--window_size", "69", "--number_of_fragment", "3"},
      dir.path(), limit_file_size);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: src/Residue 606 cannot write the report block of residue 1: File too large\n");
  EXPECT_EQ(split_lines(result.out).back(), "  clustering fragments for residue     1");
}

// The first count models of the demo ensemble in name order, with full paths.
void write_ensemble_list(const std::filesystem::path& list, std::size_t count) {
  std::vector<std::filesystem::path> models;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir() / "examples/ubq_nmr_398/models"))
    models.push_back(entry.path());
  // A directory is listed in no particular order. Without sorting, which models are the first
  // count could differ between machines.
  std::sort(models.begin(), models.end());
  // The smaller number is used because resize to more than there are would add empty paths, and
  // the list would end in blank lines.
  models.resize(std::min(count, models.size()));
  std::ofstream out(list);
  for (const auto& model : models) out << model.string() << '\n';
}

// Every file a run left in its folder, by name.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  // Keyed by name, so two folders compare equal whatever order they are listed in. Contents are
  // held in full, not just names or sizes. Subfolders are not descended into.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = test_support::read_file(entry.path());
  return files;
}

struct Outcome {
  test_support::RunResult result;
  std::map<std::string, std::string> files;
};

// Appends "-r" and the list after the given arguments, so these must be complete pairs or
// switches: a key left without a value would take "-r" as its value. The list needs a full path
// because the working folder is new for each run.
Outcome run_in_fresh_folder(const std::filesystem::path& list, std::vector<std::string> arguments) {
  TempDir dir;
  arguments.insert(arguments.end(), {"-r", flags(), "--path_to_models", list.string()});
  Outcome outcome{run(executable(), arguments, dir.path()), {}};
  // The contents are read while dir still exists, so an Outcome does not depend on the folder once
  // this function has returned.
  outcome.files = files_in(dir.path());
  return outcome;
}

// Nearest-first picking draws no random numbers, so runs compare file by file.
TEST(Driver, ThreadCountChangesNothingTheRunWrites) {
  // The list lies in a folder of its own, so it is not counted or compared among the files a run
  // writes.
  TempDir lists;
  write_ensemble_list(lists / "list.txt", 90);
  for (const std::string proportion : {"1", "2"}) {
    SCOPED_TRACE("proportion " + proportion);
    // Windows of 30 on 69 residues give 69 - 30 + 1 = 40 positions. With 20 fragments at each, a
    // run writes 800 templates, and 804 files with the other four. Changing the window or the
    // number of fragments changes the count expected below.
    const std::vector<std::string> settings = {
        "--cluster_selection_mode", "2",  "--proportion",           proportion, "--window_size",    "30",
        "--number_of_fragment",     "20", "--fragment_per_cluster", "4",        "--cluster_radius", "0.8"};
    std::vector<std::string> one_thread = settings;
    one_thread.insert(one_thread.end(), {"--threads", "1"});
    const Outcome serial = run_in_fresh_folder(lists / "list.txt", one_thread);
    // Stops here when the run with one thread fails, as the others would have nothing meaningful
    // to be compared with.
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
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print the contents of hundreds of
      // files on a difference.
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
  // Put after the first complete pair, where a key stands. One place earlier it would be taken as
  // the value of --cluster_selection_mode.
  timed.insert(timed.begin() + 2, "--timings");
  const Outcome with_timings = run_in_fresh_folder(lists / "list.txt", timed);
  EXPECT_EQ(with_timings.result.exit_status, 0);
  EXPECT_EQ(with_timings.result.out, plain.result.out);
  EXPECT_TRUE(with_timings.files == plain.files);
  const auto lines = split_lines(with_timings.result.err);
  // One heading and the six labelled lines. The ASSERT protects the indexing below.
  ASSERT_EQ(lines.size(), 7u) << with_timings.result.err;
  EXPECT_EQ(lines[0], "timings (wall seconds):");
  const std::vector<std::string> labels = {"loading", "RMSDs", "cluster extraction", "writing", "rest", "total"};
  for (std::size_t k = 0; k < labels.size(); ++k) {
    char label[32] = {};
    double seconds = -1.0;
    // The set of letters and blanks takes the label together with the padding up to the number, at
    // most 31 characters plus the closing zero. Both fields must be read for a result of 2. As the
    // padding stays in label, only its beginning is compared with the expected name.
    EXPECT_EQ(std::sscanf(lines[k + 1].c_str(), "  %31[a-zA-Z ]%lf", label, &seconds), 2) << lines[k + 1];
    EXPECT_EQ(std::string(label).substr(0, labels[k].size()), labels[k]);
    // Every line has the same width, so the numbers stand in one column; a longer label has to fit
    // within the 32 characters.
    EXPECT_EQ(lines[k + 1].size(), 32u) << lines[k + 1];
    EXPECT_GE(seconds, 0.0) << lines[k + 1];
  }
}

// A window of 70 on 69 residues leaves 69 - 70 + 1 = 0 positions. The length is known only after
// the models are read, so their counts still appear on standard output before the error.
TEST(Driver, WindowLongerThanTheModelsIsFatalBeforeTheReportIsOpened) {
  TempDir dir;
  write_model_list(dir / "list.txt", 3);
  // A report from an earlier run under the default name. Opening it for writing would empty it, so
  // finding it unchanged at the end shows that the check came first.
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
