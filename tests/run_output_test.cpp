// What a run writes beside the report (summary, index, picture), its output
// folder, its seed, its progress line and its warnings: end to end through the
// built program on real ensembles, and the small units behind them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.hh"
#include "front/CommandLine.hh"
#include "kernels/WithinRadius.hh"
#include "output/OutputFolder.hh"
#include "output/ProgressLine.hh"
#include "output/Tsv.hh"
#include "road/PickSeeding.hh"
#include "support/ca_coordinates.hh"
#include "support/png.hh"
#include "support/tables.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::split_lines;
using test_support::TempDir;

// The usage text writes the argument of -r as @flags, so the path gets a leading @. Both launch
// helpers below, as well as the kernel path test, start from this one flags file and put their own
// options after it.
std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

// A model list of every step-th model of a shared set, from the first.
fs::path write_list(const fs::path& list, const std::string& set, std::size_t step = 1, std::size_t count = 0) {
  // A count of 0 means no limit. With step 10 over 398 models the loop takes indexes 0, 10, up to
  // 390, which makes 40 lines; with step 1 and count 6 it stops after the first six.
  std::string text;
  const auto files = test_support::model_files(set);
  for (std::size_t k = 0, taken = 0; k < files.size() && (count == 0 || taken < count); k += step, ++taken)
    text += files[k].string() + "\n";
  test_support::write_file(list, text);
  return list;
}

// Runs in dir, so relative names in the tests, such as models.txt or out, resolve inside the
// temporary folder. The arguments come by value because the flags are inserted in front of them,
// and callers reuse their own list for a second run.
RunResult vardelin(const fs::path& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-r", flags()});
  return test_support::run(test_support::executable(), arguments, dir);
}

// Every file of a folder by name, with its contents.
std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  // The iterator does not descend into subfolders. Being keyed by name, two such maps are equal
  // exactly when the folders hold the same names with the same bytes, which is how the tests show
  // that a folder was left untouched.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// Leaves out the report, the tables and the picture. Runs with different seeds can then be
// compared by their picks alone; the summary would differ anyway, as its header records the seed.
std::map<std::string, std::string> template_files(const fs::path& dir) {
  std::map<std::string, std::string> templates;
  for (const auto& [name, text] : folder_contents(dir))
    if (OutputFolder::template_named(name)) templates[name] = text;
  return templates;
}

using test_support::header_block;
using test_support::read_table;
using Row = test_support::TableRow;

// A report's blocks: per position, its clusters, each a list of member names
// with their distance as the report prints it.
using Cluster = std::vector<std::pair<std::string, std::string>>;
// Reads line by line and keeps the current position between lines: a heading sets it, a cluster
// line opens a list under it, and a member line goes into the list opened last. A member line
// before the first cluster line of its block would call back() on an empty vector, so the report
// has to keep that order.
std::map<unsigned long, std::vector<Cluster>> read_report(const fs::path& path) {
  std::map<unsigned long, std::vector<Cluster>> blocks;
  unsigned long position = 0;
  for (const std::string& line : split_lines(read_file(path))) {
    // sscanf returns 1 only when the whole literal matched and a number followed. On other lines
    // position keeps its value, and that value files the cluster and member lines under the right
    // block.
    if (std::sscanf(line.c_str(), "clustering for residue: %lu", &position) == 1) {
      // Indexing alone creates the entry, so a position whose block holds no cluster still counts
      // in the size of the result.
      blocks[position];
    } else if (line.rfind("cluster density", 0) == 0) {
      // This test must come before the next one: a density line also begins with "cluster " and
      // would otherwise open an empty extra cluster, shifting the indexes that the template index
      // is checked against.
      continue;
    } else if (line.rfind("cluster ", 0) == 0) {
      blocks[position].emplace_back();
    } else {
      // The distance stays text rather than becoming a number, so a comparison with the template
      // index checks the printed digits themselves and needs no tolerance.
      std::istringstream fields(line);
      std::string name, distance;
      fields >> name >> distance;
      blocks[position].back().emplace_back(name, distance);
    }
  }
  return blocks;
}

// ---- Units ----

TEST(PickSeeding, DerivedSeedsDependOnSeedPositionAndDrawAndNothingElse) {
  const unsigned seed = PickSeeding::derived_seed(42, 7, 3);
  // The same three arguments must give the same value again; the three lines after it each change
  // a single argument by one.
  EXPECT_EQ(PickSeeding::derived_seed(42, 7, 3), seed);
  EXPECT_NE(PickSeeding::derived_seed(43, 7, 3), seed);
  EXPECT_NE(PickSeeding::derived_seed(42, 8, 3), seed);
  EXPECT_NE(PickSeeding::derived_seed(42, 7, 4), seed);
  // Seeds one apart in any part do not give seeds one apart.
  std::set<unsigned> seeds;
  // A set drops duplicates, so its size falls below 10000 as soon as two combinations share a
  // seed. A plain sum of the parts would fail here: run 0, position 1, draw 1 and run 0, position
  // 2, draw 0 both add up to 2.
  for (std::uint64_t run = 0; run < 4; ++run)
    for (unsigned long position = 1; position <= 50; ++position)
      for (std::uint64_t draw = 0; draw < 50; ++draw) seeds.insert(PickSeeding::derived_seed(run, position, draw));
  EXPECT_EQ(seeds.size(), 4u * 50 * 50);

  // With a run seed, a cluster's draw starts from its derived seed.
  PickSeeding(42, 7).seed_cluster(2);
  // The number must be taken before srand below resets the generator that seed_cluster set.
  // Cluster 2 corresponds to draw 3 of the derived seed, one higher than the cluster's own number.
  const int first = std::rand();
  std::srand(PickSeeding::derived_seed(42, 7, 3));
  EXPECT_EQ(std::rand(), first);
}

TEST(OutputFolder, TemplateNamesAreModelPositionAndEndOfThreeOrMoreDigits) {
  // The model part may itself contain underscores or be empty, and the two numbers may run past
  // three digits, as in 1000 and 1068.
  for (const std::string name : {"m_001_069.pdb", "1XQQ_m0011_010_078.pdb", "_001_069.pdb", "a_b_1000_1068.pdb"})
    EXPECT_TRUE(OutputFolder::template_named(name)) << name;
  // Each name breaks one part of the pattern: a number of two digits, no underscore before the
  // first number, something after the extension, capitals in the extension, a hyphen between the
  // numbers, no numbers at all, or a letter inside a number.
  for (const std::string name : {"m_01_069.pdb", "m_001_69.pdb", "001_069.pdb", "m_001_069.pdb.tmp", "m_001_069.PDB",
                                 "m_001-069.pdb", "model.pdb", "summary.tsv", "m_0a1_069.pdb"})
    EXPECT_FALSE(OutputFolder::template_named(name)) << name;
}

TEST(Tsv, FieldsKeepTabsLineEndsAndBackslashesOutOfTheLayout) {
  const std::string odd = "a\tb\\c\r\nd";
  EXPECT_EQ(tsv_field(odd), "a\\tb\\\\c\\r\\nd");
  // Round trip through a row of three fields. The backslash is escaped too, so a value holding a
  // real backslash followed by t stays distinct from an escaped tab, and the empty middle field
  // comes back as an empty string instead of vanishing.
  EXPECT_EQ(tsv_fields(tsv_field(odd) + "\t" + tsv_field("") + "\tx"), (std::vector<std::string>{odd, "", "x"}));
  EXPECT_EQ(fixed_text(0.5f, 3), "0.500");
  EXPECT_EQ(fixed_text(2.0 / 3.0, 4), "0.6667");
}

TEST(OptionWarnings, NameTheNearestKnownKey) {
  // The pairs cover a missing letter, missing dashes, other capitals, an added letter, a longer
  // ending, a key given by its last word only, and a hyphen in place of an underscore.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--windw_size", "--window_size"},      {"window_size", "--window_size"},
      {"--Window_Size", "--window_size"},     {"--seeds", "--seed"},
      {"--output_directory", "--output_dir"}, {"--number_of_fragments", "--number_of_fragment"},
      {"--radius", "--cluster_radius"},       {"--cluster-radius", "--cluster_radius"},
  };
  for (const auto& [key, nearest] : cases) EXPECT_EQ(nearest_key(Front::main, key), nearest) << key;
  MainCommandLine command_line;
  // Comparing the whole warnings list below also proves that the two known keys around the
  // misspelt one cause no warning of their own.
  command_line.pairs = {{"--window_size", "9"}, {"--path_to_native", "x"}, {"--windw_size", "9"}};
  EXPECT_EQ(read_main_options(command_line).warnings,
            std::vector<std::string>{"  warning: unknown option --windw_size is ignored; did you mean --window_size?"});
}

TEST(ProgressLine, TellsPositionsTimeAndTimeLeft) {
  // The arguments are positions done, positions in all, seconds elapsed and the width of the
  // terminal. With nothing done there is no rate to project from, so no time left is given.
  EXPECT_EQ(ProgressLine::text(0, 84, 0.2, 200), "  positions 0 of 84, 0:00 elapsed");
  // The time left is the elapsed time scaled by the work remaining: 65 seconds for 21 positions
  // leave 63 positions, so 65 * 63 / 21 = 195 seconds, shown as 3:15.
  EXPECT_EQ(ProgressLine::text(21, 84, 65, 200), "  positions 21 of 84, 1:05 elapsed, about 3:15 left");
  // From one hour on the hours get a field of their own and the minutes are padded to two digits:
  // 3700 seconds are 1:01:40.
  EXPECT_EQ(ProgressLine::text(1, 2, 3700, 200), "  positions 1 of 2, 1:01:40 elapsed, about 1:01:40 left");
  EXPECT_EQ(ProgressLine::text(84, 84, 10, 200), "  positions 84 of 84, 0:10 elapsed");
  // The text is cut to the width, here to its first 12 characters, trailing space included. A
  // longer line would wrap, and a carriage return could no longer bring the cursor back to its
  // start.
  EXPECT_EQ(ProgressLine::text(21, 84, 65, 12), "  positions ");
}

// ---- The command line ----

TEST(Conventions, HelpAndVersionAsTheOnlyArgument) {
  TempDir dir;
  const RunResult help = test_support::run(test_support::executable(), {"--help"}, dir.path());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  const std::string usage_start = "Usage:\n  Vardelin -r @flags --path_to_models path to file\n";
  EXPECT_EQ(help.out.substr(0, usage_start.size()), usage_start);
  EXPECT_NE(help.out.find("   --cluster_radius         (default 1.0)\n\nOptions"), std::string::npos);
  std::vector<std::string> keys;
  // The expected keys come from the program's own option table, so a new option is checked without
  // a change here. The line start and two spaces before the key and the space after it keep one
  // key from matching inside a longer one.
  for (const OptionRow* row : options_of(Front::main)) keys.emplace_back(row->key);
  keys.insert(keys.end(), {"-h, --help", "--version"});
  for (const std::string& key : keys) EXPECT_NE(help.out.find("\n  " + key + " "), std::string::npos) << key;

  const RunResult version = test_support::run(test_support::executable(), {"--version"}, dir.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("Vardelin ") + VARDELIN_VERSION +
                             "\nRMSD kernel path: " + WithinRadius::name_of(WithinRadius::chosen_path()) + "\n");
  EXPECT_EQ(version.err, "");
  // Checked after both calls: neither --help nor --version may leave a file in the working folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Vardelin run with VARDELIN_SIMD set to path.
RunResult vardelin_on_path(const fs::path& dir, const std::string& path, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), test_support::executable().string());
  // The pointers refer to the characters inside arguments, so that vector must not change once
  // they are taken. execv needs the program's own name first and a null pointer last.
  std::vector<char*> argv;
  for (auto& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  // execv replaces the process that calls it, so the variable is set right before it and reaches
  // the program through the inherited environment.
  return test_support::run_captured(dir, [&] {
    setenv("VARDELIN_SIMD", path.c_str(), 1);
    execv(argv[0], argv.data());
  });
}

// VARDELIN_SIMD forces the kernel path: --version names it, a run on every
// path the processor has writes what the dispatcher's path writes, and a name
// of no path, or of one the processor lacks, ends the run before a model is
// read or anything written.
TEST(KernelPath, ForcedByTheEnvironment) {
  const TempDir dir;
  const fs::path list = write_list(dir.path() / "models.txt", "a3y_nmr_32");
  const std::vector<std::string> arguments = {
      "-r", flags(),       "--path_to_models", list.string(), "--number_of_fragment", "20", "--cluster_selection_mode",
      "2",  "--output_dir"};
  // The shared arguments end in --output_dir without a value, so the folder pushed here completes
  // the option and has to stay the last word. Each path writes into a folder of its own, which
  // keeps the reports apart for the comparison.
  const auto run_into = [&](const std::string& folder, const std::string& path) {
    std::vector<std::string> with_folder = arguments;
    with_folder.push_back(folder);
    return vardelin_on_path(dir.path(), path, with_folder);
  };
  ASSERT_EQ(run_into("default", "").exit_status, 0);
  const std::string report = read_file(dir.path() / "default/rsd_scores.out");
  for (const char* name : {"portable", "avx2", "avx512", "sse", ""}) {
    const std::string path = name;
    SCOPED_TRACE("VARDELIN_SIMD=" + path);
    // What to expect depends on the processor running the test: a path it supports must give the
    // reference report, and the same name on a processor without it must be refused. A name that
    // belongs to no path leaves this false everywhere.
    bool available = path.empty();
    for (auto candidate : {WithinRadius::Path::portable, WithinRadius::Path::avx2, WithinRadius::Path::avx512})
      available = available || (path == WithinRadius::name_of(candidate) && WithinRadius::supported(candidate));
    const RunResult version = vardelin_on_path(dir.path(), path, {"--version"});
    const RunResult run = run_into(path.empty() ? "unset" : path, path);
    if (available) {
      const char* taken = path.empty() ? WithinRadius::name_of(WithinRadius::fastest_path()) : name;
      EXPECT_EQ(split_lines(version.out).back(), std::string("RMSD kernel path: ") + taken);
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(read_file(dir.path() / (path.empty() ? "unset" : path) / "rsd_scores.out"), report);
      continue;
    }
    // The version call and the full run must fail alike, so the path is settled before the program
    // looks at what it was asked to do.
    for (const RunResult& refused : {version, run}) {
      EXPECT_EQ(refused.exit_status, 1);
      EXPECT_EQ(refused.err.rfind("fatal: VARDELIN_SIMD=" + path, 0), 0u) << refused.err;
    }
    EXPECT_EQ(version.out, "");
    EXPECT_EQ(run.out.find("reading denovo models"), std::string::npos) << run.out;
    // The output folder would carry the name of the path; its absence shows that the refusal comes
    // before the folder is created.
    EXPECT_FALSE(fs::exists(dir.path() / path));
  }
}

TEST(Conventions, RadiusThatIsNotAFiniteNumberOfAtLeastZeroGivesTheUsageText) {
  TempDir dir;
  const RunResult help = test_support::run(test_support::executable(), {"--help"}, dir.path());
  // The help text has an empty line before its options part, and the search finds the second of
  // those two line feeds. The usage text therefore keeps its own closing line feed, as the
  // comparison below needs.
  const std::string usage = help.out.substr(0, help.out.find("\nOptions"));
  // 1e39 is finite as a double but lies above the largest float, about 3.4e38, so it counts as
  // infinite in single precision. The other values are not a number, infinite as written, or
  // negative.
  for (const std::string radius : {"nan", "inf", "-1", "1e39"}) {
    const RunResult result = vardelin(dir.path(), {"--path_to_models", "list.txt", "--cluster_radius", radius});
    EXPECT_EQ(result.exit_status, 1) << radius;
    EXPECT_EQ(result.out, "Setup Kelvora(uses for parsing pdbs and others)\n" + usage) << radius;
  }
}

TEST(Warnings, UnknownOptionOnStandardOutputAfterTheSetupLine) {
  TempDir dir;
  write_list(dir / "models.txt", "a3y_nmr_32");
  const RunResult result = vardelin(dir.path(), {"--path_to_models", "models.txt", "--windw_size", "60",
                                                 "--window_size", "66", "--number_of_fragment", "20"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto lines = split_lines(result.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "  warning: unknown option --windw_size is ignored; did you mean --window_size?");
  EXPECT_EQ(lines[2], "reading denovo models...");
}

TEST(Warnings, TooFewModelsForTheTemplatesNamedBeforeTheRunEnds) {
  TempDir dir;
  write_list(dir / "models.txt", "a3y_nmr_32", 1, 6);
  const RunResult result = vardelin(dir.path(), {"--path_to_models", "models.txt"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "warning: 6 models take part in the clustering, fewer than the 200 templates per position of "
            "--number_of_fragment: the run will end at its first position; lower --number_of_fragment to 6 or less\n"
            "fatal: src/Residue 606 # fragments for clustering is less than required.\n");
  // Enough models: no such line.
  const RunResult enough =
      vardelin(dir.path(), {"--path_to_models", "models.txt", "--number_of_fragment", "6", "--window_size", "66"});
  // Six models for six templates are just enough: the warning is for fewer models than templates,
  // not for an equal number.
  EXPECT_EQ(enough.exit_status, 0);
  EXPECT_EQ(enough.err, "");
}

// ---- Reproducible picks ----

// Waits for the clock's next whole second, so that a run reseeding from the
// clock could not draw what the run before it drew.
void next_second() {
  // Waits for a change of the second rather than for a fixed time, so it takes at most about one
  // second.
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Makes three runs: one thread, many threads with the same seed, and many threads with another
// seed. The first two must agree byte for byte, which shows that the order in which threads finish
// does not reach the picks; the third must differ, which shows that the seed does.
void expect_same_picks_for_one_seed(const std::string& set, const std::vector<std::string>& options) {
  TempDir dir;
  write_list(dir / "models.txt", set);
  const auto run = [&](const std::string& folder, const std::string& seed, const std::string& threads) {
    std::vector<std::string> arguments = {"--path_to_models", "models.txt", "--output_dir", folder,
                                          "--seed",           seed,         "--threads",    threads};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult result = vardelin(dir.path(), arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result;
  };
  // hardware_concurrency may return 0 when the count is unknown, and 1 on a single core. At least
  // two threads are used, so the comparison still sets one thread against several.
  const std::string all_threads = std::to_string(std::max(2u, std::thread::hardware_concurrency()));
  const RunResult one = run("one", "2024", "1");
  next_second();
  const RunResult all = run("all", "2024", all_threads);
  next_second();
  run("other", "2025", all_threads);

  const auto picked = template_files(dir / "one");
  // Two empty maps would compare equal, so without this check the test would pass on runs that
  // wrote no template. The comparisons below go through EXPECT_TRUE because a failing EXPECT_EQ
  // would print the contents of the files.
  ASSERT_FALSE(picked.empty());
  EXPECT_TRUE(picked == template_files(dir / "all"));
  EXPECT_FALSE(picked == template_files(dir / "other"));
  // The report and the index are compared but not the summary, whose header repeats options such
  // as --output_dir and so differs between the two folders.
  EXPECT_EQ(read_file(dir / "one/rsd_scores.out"), read_file(dir / "all/rsd_scores.out"));
  EXPECT_EQ(read_file(dir / "one/templates.tsv"), read_file(dir / "all/templates.tsv"));
  EXPECT_EQ(one.out, all.out);
  EXPECT_EQ(header_block(dir / "one/summary.tsv").at("seed"), "2024");
}

// 200 templates from 398 windows: the division adds and removes templates at
// random as well.
TEST(Seed, SameTemplatesOnOneAndOnAllThreadsOnTheWholeUbiquitinEnsemble) {
  // The models have 69 residues, so a window of 66 gives 69 - 66 + 1 = 4 positions.
  expect_same_picks_for_one_seed("ubq_nmr_398", {"--window_size", "66"});
}

// Many clusters per position at a small radius.
TEST(Seed, SameTemplatesOnOneAndOnAllThreadsWithManyClusters) {
  expect_same_picks_for_one_seed("a3y_nmr_32", {"--number_of_fragment", "20", "--cluster_radius", "0.5"});
}

// ---- The output folder ----

TEST(OutputFolder, AnotherRunIsRefusedAndWithOverwriteReplacedCleanly) {
  TempDir dir;
  write_list(dir / "models.txt", "a3y_nmr_32");
  // Nothing creates runs beforehand, so the program has to make both levels of runs/out.
  const std::vector<std::string> first_run = {"--path_to_models",     "models.txt", "--output_dir",  "runs/out",
                                              "--number_of_fragment", "20",         "--window_size", "60"};
  ASSERT_EQ(vardelin(dir.path(), first_run).exit_status, 0);
  test_support::write_file(dir / "runs/out/notes.txt", "kept");
  const auto before = folder_contents(dir / "runs/out");
  // The models have 67 residues, so a window of 60 gives 67 - 60 + 1 = 8 positions with 20
  // templates each, 160 files in all.
  ASSERT_EQ(template_files(dir / "runs/out").size(), 8u * 20);

  // Refused, with and without the same options, nothing touched.
  for (const std::string overwrite : {"0", ""}) {
    auto arguments = first_run;
    arguments.insert(arguments.end(), {"--overwrite", overwrite});
    const RunResult refused = vardelin(dir.path(), arguments);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err,
              "fatal: output folder runs/out holds the files of another run (templates.tsv); give --overwrite 1 to "
              "replace them, or choose another folder\n");
    EXPECT_EQ(split_lines(refused.out).back(), "Setup Kelvora(uses for parsing pdbs and others)");
    EXPECT_TRUE(folder_contents(dir / "runs/out") == before);
  }

  // Replaced: another window (positions 1 to 6 of other names) and another
  // report name; the first run's files are gone, the note stays.
  const RunResult replaced =
      vardelin(dir.path(), {"--path_to_models", "models.txt", "--output_dir", "runs/out", "--number_of_fragment", "20",
                            "--window_size", "62", "--output_filename", "second.out", "--overwrite", "1"});
  ASSERT_EQ(replaced.exit_status, 0) << replaced.err;
  std::set<std::string> listed;
  // The new index is taken as the list of what should be there. Comparing it with the folder finds
  // both a leftover of the first run, such as its report, and a listed template that was not
  // written.
  for (const Row& row : read_table(dir / "runs/out/templates.tsv")) listed.insert(row.at("file"));
  std::set<std::string> expected = {"notes.txt", "second.out", "summary.tsv", "summary.svg", "templates.tsv"};
  expected.insert(listed.begin(), listed.end());
  std::set<std::string> present;
  for (const auto& [name, text] : folder_contents(dir / "runs/out")) present.insert(name);
  EXPECT_EQ(present, expected);
  // A window of 62 leaves 67 - 62 + 1 = 6 positions. As the names are in a set, the count of 120
  // also shows that no two rows name the same file.
  EXPECT_EQ(listed.size(), 6u * 20);
  EXPECT_EQ(read_file(dir / "runs/out/notes.txt"), "kept");

  // A template-named file that no index lists is never removed: refused even
  // with --overwrite 1, nothing touched.
  test_support::write_file(dir / "runs/out/mine_001_002.pdb", "mine");
  // mine_001_002.pdb fits the template naming rule but is absent from the index just written. That
  // sets it apart from notes.txt, which does not look like a template and was kept without
  // complaint.
  const auto with_stray = folder_contents(dir / "runs/out");
  const RunResult stray = vardelin(dir.path(), {"--path_to_models", "models.txt", "--output_dir", "runs/out",
                                                "--number_of_fragment", "20", "--overwrite", "1"});
  EXPECT_EQ(stray.exit_status, 1);
  EXPECT_EQ(stray.err,
            "fatal: output folder runs/out holds template files that no index of a run lists (mine_001_002.pdb); "
            "remove them, or choose another folder\n");
  EXPECT_TRUE(folder_contents(dir / "runs/out") == with_stray);

  // A folder that is a file.
  test_support::write_file(dir / "plain", "");
  const RunResult file = vardelin(dir.path(), {"--path_to_models", "models.txt", "--output_dir", "plain"});
  EXPECT_EQ(file.exit_status, 1);
  EXPECT_EQ(file.err, "fatal: output folder plain is not a folder\n");
}

// ---- Summary and index against the report and the files ----

TEST(Summary, SummaryAndIndexAgreeWithTheReportAndTheFiles) {
  TempDir dir;
  // Every tenth ubiquitin model and one of another protein (67 residues, not 69).
  std::string list = read_file(write_list(dir / "ubq.txt", "ubq_nmr_398", 10));
  const fs::path other = test_support::model_files("a3y_nmr_32").front();
  list += other.string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  // The longer protein sets the number of positions: 69 - 60 + 1 = 10. The model with 67 residues
  // does not fit the others and is the one counted as dropped further down.
  const unsigned long window = 60, residues = 69, positions = residues - window + 1;
  const RunResult result =
      vardelin(dir.path(), {"--path_to_models", "models.txt", "--output_dir", "out", "--window_size",
                            std::to_string(window), "--number_of_fragment", "20", "--fragment_per_cluster", "3",
                            "--cluster_selection_mode", "2", "--proportion", "2", "--cluster_radius", "0.75"});
  ASSERT_EQ(result.exit_status, 0) << result.err;

  const auto report = read_report(dir / "out/rsd_scores.out");
  ASSERT_EQ(report.size(), positions);
  // The models number their residues from this one on.
  const long first_number = std::stol(read_file(test_support::model_files("ubq_nmr_398").front()).substr(22, 4));
  // Positions count from 1, so 1 is taken off: index 1 gives the first residue's own number. That
  // number was read from columns 23 to 26 of the first line of a model, where a PDB atom record
  // holds it.
  const auto residue = [&](unsigned long index) { return std::to_string(first_number + static_cast<long>(index) - 1); };
  std::map<std::string, std::string> sources;
  for (const std::string& path : split_lines(list)) sources[fs::path(path).stem().string()] = path;

  // Every template file listed once, every listed file present, each row as
  // the report has its model.
  const std::vector<Row> index = read_table(dir / "out/templates.tsv");
  // A multiset rather than a set, so a file listed twice makes the comparison with the folder fail
  // instead of being merged into one entry.
  std::multiset<std::string> listed;
  std::map<unsigned long, std::size_t> per_position;
  for (const Row& row : index) {
    listed.insert(row.at("file"));
    const unsigned long position = std::stoul(row.at("position"));
    ++per_position[position];
    ASSERT_TRUE(report.count(position)) << row.at("file");
    char suffix[32];
    // The second number is the position plus the full residue count less one, not the end of the
    // window: position 10 gives _010_078, since 10 + 69 - 1 = 78.
    std::snprintf(suffix, sizeof suffix, "_%03lu_%03lu.pdb", position, position + residues - 1);
    EXPECT_EQ(row.at("file"), row.at("model") + suffix);
    EXPECT_EQ(row.at("source_file"), sources.at(row.at("model")));
    EXPECT_EQ(row.at("first_residue"), residue(position));
    EXPECT_EQ(row.at("last_residue"), residue(position + window - 1));
    const auto& clusters = report.at(position);
    // The cluster column counts from 0 in the order of the report's blocks. It is checked against
    // the number of clusters before it is used as an index.
    const std::size_t c = std::stoul(row.at("cluster"));
    ASSERT_LT(c, clusters.size());
    EXPECT_EQ(std::stoul(row.at("cluster_size")), clusters[c].size());
    // A template must be a member of the very cluster its row names, with the distance printed
    // there. The flag catches a model missing from that cluster, for which the loop would compare
    // nothing.
    bool found = false;
    for (const auto& [name, distance] : clusters[c]) {
      if (name != row.at("model")) continue;
      found = true;
      EXPECT_EQ(row.at("rmsd_to_centre"), distance) << row.at("file");
    }
    EXPECT_TRUE(found) << row.at("file") << " not in cluster " << c;
  }
  const auto on_disk = template_files(dir / "out");
  std::multiset<std::string> files;
  for (const auto& entry : on_disk) files.insert(entry.first);
  EXPECT_EQ(listed, files);

  // One summary row per report block.
  const std::vector<Row> summary = read_table(dir / "out/summary.tsv");
  ASSERT_EQ(summary.size(), positions);
  for (const Row& row : summary) {
    const unsigned long position = std::stoul(row.at("position"));
    const auto& clusters = report.at(position);
    // Both totals are recounted from the report's member lists, so the summary is checked against
    // an independent count rather than against its own columns.
    std::size_t windows = 0, largest = 0;
    for (const Cluster& cluster : clusters) {
      windows += cluster.size();
      largest = std::max(largest, cluster.size());
    }
    EXPECT_EQ(row.at("first_residue"), residue(position));
    EXPECT_EQ(row.at("last_residue"), residue(position + window - 1));
    EXPECT_EQ(std::stoul(row.at("windows")), windows);
    // The list holds 40 ubiquitin models, indexes 0 to 390 in steps of ten, and the one other
    // protein. As that one is dropped, every position has 40 windows.
    EXPECT_EQ(windows, 40u);
    EXPECT_EQ(std::stoul(row.at("clusters")), clusters.size());
    char share[16];
    // The conversion to double avoids an integer division, which would give 0 for every share
    // below one. Four decimals match the text in the table, so the two are compared as strings.
    std::snprintf(share, sizeof share, "%.4f", static_cast<double>(largest) / static_cast<double>(windows));
    EXPECT_EQ(row.at("largest_cluster_share"), share);
    EXPECT_EQ(std::stoul(row.at("templates")), per_position[position]);
  }
  const auto header = header_block(dir / "out/summary.tsv");
  EXPECT_EQ(header.at("version"), VARDELIN_VERSION);
  // The run was given no --seed, and the header says so with this word in place of a number.
  EXPECT_EQ(header.at("seed"), "clock");
  EXPECT_EQ(header.at("models_listed"), "41");
  EXPECT_EQ(header.at("models_read"), "41");
  EXPECT_EQ(header.at("models_dropped"), "1");
  EXPECT_EQ(header.at("--window_size"), "60");
  EXPECT_EQ(header.at("--cluster_radius"), "0.75");
  EXPECT_EQ(header.at("--output_dir"), "out");
}

// Without --output_dir the summary files stand beside the report and the
// index names the templates of the working folder from there.
TEST(Summary, BesideAReportInAnotherFolder) {
  TempDir dir;
  write_list(dir / "models.txt", "a3y_nmr_32");
  fs::create_directory(dir / "reports");
  const RunResult result = vardelin(dir.path(), {"--path_to_models", "models.txt", "--number_of_fragment", "20",
                                                 "--window_size", "66", "--output_filename", "reports/r.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<Row> index = read_table(dir / "reports/templates.tsv");
  // 67 - 66 + 1 = 2 positions with 20 templates each.
  ASSERT_EQ(index.size(), 2u * 20);
  for (const Row& row : index) EXPECT_TRUE(fs::exists(dir / "reports" / row.at("file"))) << row.at("file");
  EXPECT_EQ(index.front().at("file").substr(0, 3), "../");
  EXPECT_TRUE(fs::exists(dir / "reports/summary.tsv"));
  EXPECT_TRUE(fs::exists(dir / "reports/summary.svg"));
}

// ---- Progress on a terminal ----

// Runs the program with standard error on a pseudo-terminal and standard
// output into a file; err holds what the terminal received.
RunResult run_with_terminal_stderr(const fs::path& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {test_support::executable().string(), "-r", flags()});
  std::vector<char*> argv;
  for (auto& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  int terminal = -1, secondary = -1;
  winsize size{};
  // The progress text is cut to the terminal's width, so the pseudo-terminal gets 100 columns,
  // enough for the whole line.
  size.ws_col = 100;
  size.ws_row = 30;
  if (openpty(&terminal, &secondary, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  const fs::path out_path = dir / "stdout.txt";
  // Empties the stdio buffers before the fork, so the child does not start with a copy of text the
  // parent has yet to write.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(terminal);
    // The output file is opened before chdir, so its path still holds if dir is relative. A
    // failure in the child ends in _exit, which skips the exit handlers and buffers inherited from
    // the test process, with 127, the status shells use for a command that could not be run.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(secondary, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must give up its own copy of this end. While it stayed open the terminal would
  // still have a possible writer, and the read loop below would wait forever after the child has
  // ended.
  close(secondary);
  RunResult result;
  char buffer[4096];
  // Reading goes on until the child's end is closed, which Linux reports on a pseudo-terminal as
  // an error rather than as end of file; both stop the loop. It comes before waitpid because a
  // child facing a full terminal buffer would block and never exit.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1, which no expected status
  // equals.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path);
  // Removed so that the helper leaves only the program's own files in the folder.
  fs::remove(out_path);
  return result;
}

TEST(Progress, OneLineOnATerminalAndStandardOutputUnchanged) {
  TempDir dir;
  write_list(dir / "models.txt", "a3y_nmr_32");
  const std::vector<std::string> arguments = {"--path_to_models", "models.txt", "--number_of_fragment",     "20",
                                              "--window_size",    "60",         "--cluster_selection_mode", "2"};
  const RunResult on_terminal = run_with_terminal_stderr(dir.path(), arguments);
  ASSERT_EQ(on_terminal.exit_status, 0) << on_terminal.err;
  // The same command again in the same folder, this time with standard error captured instead of
  // on a terminal. The progress line must then be absent, and standard output must not depend on
  // where the progress goes.
  const RunResult batch = vardelin(dir.path(), arguments);
  ASSERT_EQ(batch.exit_status, 0);
  EXPECT_EQ(on_terminal.out, batch.out);
  EXPECT_EQ(batch.err, "");

  // Drawn in place (no line feed), first with nothing done, last with all
  // done, and taken away at the end.
  const std::string& terminal = on_terminal.err;
  EXPECT_EQ(terminal.find('\n'), std::string::npos);
  EXPECT_NE(terminal.find("\r  positions 0 of 8, 0:00 elapsed\033[K"), std::string::npos);
  for (int done = 1; done < 8; ++done)
    EXPECT_NE(terminal.find("\r  positions " + std::to_string(done) + " of 8, "), std::string::npos) << done;
  EXPECT_NE(terminal.find("\r  positions 8 of 8, "), std::string::npos);
  // The last four characters are a carriage return and the three of the escape sequence that
  // erases to the end of the line, so the terminal is left with an empty line.
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K");
}

TEST(Progress, AFatalLineOnATerminalStandsAloneAndTheLineStaysAway) {
  TempDir dir;
  write_list(dir / "models.txt", "a3y_nmr_32");
  // Position 1 needs 40 templates of 32 windows.
  const RunResult result = run_with_terminal_stderr(
      dir.path(), {"--path_to_models", "models.txt", "--number_of_fragment", "40", "--window_size", "60"});
  EXPECT_EQ(result.exit_status, 1);
  // The terminal turns the line feed into a carriage return and a line feed on output, hence the
  // two characters at the end.
  const std::string fatal = "fatal: src/Residue 606 # fragments for clustering is less than required.\r\n";
  ASSERT_GE(result.err.size(), fatal.size());
  EXPECT_EQ(result.err.substr(result.err.size() - fatal.size()), fatal);
  // The progress line is erased directly before the message. As the message is also the last thing
  // received, nothing was drawn after it.
  EXPECT_EQ(result.err.substr(result.err.size() - fatal.size() - 4, 4), "\r\033[K");
}

// ---- The picture in a browser ----

fs::path find_on_path(const std::string& program) {
  // getenv returns null when PATH is not set; the search then runs over no folders and ends with
  // an empty path, which the caller takes as not found.
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / program;
    // The first folder holding the program with execute permission wins, in PATH order. Empty
    // entries are skipped, although a shell would read them as the current folder.
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

TEST(Picture, RendersInHeadlessChromium) {
  const fs::path chromium = find_on_path("chromium");
  ASSERT_FALSE(chromium.empty()) << "chromium is not on PATH: it is a test dependency (scripts/install-deps test)";

  TempDir dir;
  write_list(dir / "models.txt", "ubq_nmr_398", 10);
  const RunResult result =
      vardelin(dir.path(), {"--path_to_models", "models.txt", "--output_dir", "out", "--window_size", "50",
                            "--number_of_fragment", "20", "--fragment_per_cluster", "3", "--cluster_radius", "0.75"});
  ASSERT_EQ(result.exit_status, 0) << result.err;

  fs::create_directory(dir / "profile");
  std::vector<std::string> arguments = {chromium.string(),
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + (dir / "profile").string(),
                                        "--hide-scrollbars",
                                        "--window-size=960,440",
                                        "--screenshot=" + (dir / "shot.png").string(),
                                        "file://" + (dir / "out/summary.svg").string()};
  // Chromium refuses to start as root with its sandbox on, which is the usual case in a container.
  // The option goes in at index 1, since index 0 is the program itself.
  if (geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
  // timeout ends the browser after 120 seconds and then exits with 124, so a browser that hangs
  // fails the status check below instead of stalling the whole test run.
  const RunResult browser = test_support::run(
      "/usr/bin/timeout",
      [&] {
        std::vector<std::string> timed = {"120"};
        timed.insert(timed.end(), arguments.begin(), arguments.end());
        return timed;
      }(),
      dir.path());
  ASSERT_EQ(browser.exit_status, 0) << browser.err;

  const test_support::Picture picture = test_support::read_png(dir / "shot.png");
  // The screenshot must have exactly the size asked for above, as the pixel counts at the end are
  // set for a picture of 960 by 440.
  ASSERT_EQ(picture.width, 960u);
  ASSERT_EQ(picture.height, 440u);
  // Not blank: the two series in their colours and the dark axes and text,
  // on a white ground (an error page would show none of the series colours).
  const auto near = [](const std::array<std::uint8_t, 3>& pixel, int r, int g, int b) {
    return std::abs(pixel[0] - r) < 40 && std::abs(pixel[1] - g) < 40 && std::abs(pixel[2] - b) < 40;
  };
  std::size_t clusters = 0, share = 0, dark = 0, white = 0;
  for (const auto& pixel : picture.pixels) {
    // Each match adds 1, as the bool converts to a number.
    clusters += near(pixel, 0x1f, 0x5f, 0xa8);
    share += near(pixel, 0xe0, 0x7b, 0x10);
    dark += near(pixel, 0x30, 0x30, 0x30);
    white += near(pixel, 0xff, 0xff, 0xff);
  }
  EXPECT_GT(clusters, 500u);
  EXPECT_GT(share, 500u);
  EXPECT_GT(dark, 1000u);
  // Of 960 * 440 = 422400 pixels more than 211200 must be close to white, so a picture filled with
  // one of the other colours would fail too.
  EXPECT_GT(white, picture.pixels.size() / 2);
}

}  // namespace
