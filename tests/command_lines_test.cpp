// The command lines of every front, read from the option table: the help of
// each, and the rules every subcommand reads its options by (an unknown key
// named with the nearest one, a missing value, a value out of range and a key
// given twice named with what the option must be, --key=value beside
// --key value), beside the main program's own reading of its pairs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "front/OptionTable.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::RunResult;
using test_support::TempDir;

struct CommandFront {
  Front front;
  std::string subcommand;
};

// Every front with a command line of its own; "" for the main program.
const std::vector<CommandFront>& command_fronts() {
  static const std::vector<CommandFront> all = {
      {Front::main, ""}, {Front::fragments, "fragments"}, {Front::segments, "segments"}, {Front::extend, "extend"},
      {Front::ss, "ss"}, {Front::torsions, "torsions"},   {Front::merge, "merge"},       {Front::assess, "assess"},
  };
  return all;
}

// The subcommands that run the road (they take --threads).
std::vector<CommandFront> road_subcommands() {
  std::vector<CommandFront> fronts;
  for (const CommandFront& front : command_fronts()) {
    if (front.front != Front::main && find_option(front.front, "--threads")) fronts.push_back(front);
  }
  return fronts;
}

RunResult run_front(const CommandFront& front, std::vector<std::string> arguments, const fs::path& dir) {
  if (front.subcommand.empty()) return test_support::run(test_support::executable(), arguments, dir);
  arguments.insert(arguments.begin(), front.subcommand);
  return test_support::run(test_support::tools_executable(), arguments, dir);
}

std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

// The refusal of a subcommand: its reason and where the options are listed.
std::string refusal(const CommandFront& front, const std::string& reason) {
  return "fatal: " + reason + " (vardelin-tools " + front.subcommand + " --help lists its arguments)\n";
}

TEST(CommandLines, HelpOfEveryFrontListsItsOptionsOnStandardOutput) {
  TempDir dir;
  for (const CommandFront& front : command_fronts()) {
    for (const std::string help : {"-h", "--help"}) {
      SCOPED_TRACE(front.subcommand + " " + help);
      const RunResult result = run_front(front, {help}, dir.path());
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err, "");
      for (const OptionRow* row : options_of(front.front)) {
        EXPECT_NE(result.out.find("\n  " + std::string(row->key) + " "), std::string::npos) << row->key;
        EXPECT_NE(result.out.find(std::string(row->meaning)), std::string::npos) << row->key;
      }
      EXPECT_NE(result.out.find("\n  -h, --help "), std::string::npos);
      const std::string usage =
          front.subcommand.empty() ? "Usage:\n  Vardelin -r @flags" : "Usage: vardelin-tools " + front.subcommand + " ";
      EXPECT_TRUE(result.out.starts_with(usage)) << result.out;
    }
  }
  // A subcommand's options only: the main program's slice options are not fragments'.
  const RunResult fragments = run_front(command_fronts()[1], {"--help"}, dir.path());
  EXPECT_EQ(fragments.out.find("--first_position"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CommandLines, VardelinToolsHasAUsageTextAndAVersion) {
  TempDir dir;
  for (const std::string help : {"-h", "--help"}) {
    const RunResult result = test_support::run(test_support::tools_executable(), {help}, dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    for (const CommandFront& front : command_fronts()) {
      if (front.subcommand.empty()) continue;
      EXPECT_NE(result.out.find("\n  vardelin-tools " + front.subcommand + " "), std::string::npos);
    }
  }
  const RunResult version = test_support::run(test_support::tools_executable(), {"--version"}, dir.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("vardelin-tools ") + VARDELIN_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

TEST(CommandLines, AnUnknownKeyIsNamedWithTheNearestKnownOne) {
  TempDir dir;
  for (const CommandFront& front : command_fronts()) {
    if (front.front == Front::main) continue;
    SCOPED_TRACE(front.subcommand);
    // --seed where the front takes it; the nearest of its keys otherwise.
    const std::string nearest = find_option(front.front, "--seed") ? "--seed" : nearest_key(front.front, "--sed");
    const RunResult result = run_front(front, {"--sed", "4"}, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              refusal(front, "unknown option --sed" + (nearest.empty() ? "" : "; did you mean " + nearest + "?")));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CommandLines, AMissingValueNamesTheOptionAndWhatItMustBe) {
  TempDir dir;
  const std::string seed = "a whole number from 0 to 18446744073709551615";
  for (const CommandFront& front : road_subcommands()) {
    SCOPED_TRACE(front.subcommand);
    EXPECT_EQ(run_front(front, {"--seed"}, dir.path()).err, refusal(front, "--seed has no value: it must be " + seed));
    // A value that is itself a key is a missing value.
    EXPECT_EQ(run_front(front, {"--output_dir", "--seed", "1"}, dir.path()).err,
              refusal(front, "--output_dir has no value (--seed is an option): it must be a folder"));
    EXPECT_EQ(run_front(front, {"--output_dir", "-h"}, dir.path()).err,
              refusal(front, "--output_dir has no value (-h is an option): it must be a folder"));
  }
  const RunResult main = run_front(command_fronts()[0], {"-r", flags(), "--output_dir", "--seed"}, dir.path());
  EXPECT_EQ(main.exit_status, 1);
  EXPECT_EQ(main.err, "fatal: --output_dir has no value (--seed is an option): it must be a folder\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CommandLines, AValueOutOfRangeNamesTheOptionAndWhatItMustBe) {
  TempDir dir;
  const std::string threads = "--threads 0: it must be a whole number from 1 to 4294967295";
  for (const CommandFront& front : road_subcommands()) {
    SCOPED_TRACE(front.subcommand);
    EXPECT_EQ(run_front(front, {"--threads", "0"}, dir.path()).err, refusal(front, threads));
    EXPECT_EQ(run_front(front, {"--overwrite", "2"}, dir.path()).err,
              refusal(front, "--overwrite 2: it must be 0 or 1"));
    // Strictly: the whole text a number, the selection values 1 or 2.
    EXPECT_EQ(run_front(front, {"--window_size", "9x"}, dir.path()).err,
              refusal(front, "--window_size 9x: it must be a whole number from 1 to 2147483647"));
    EXPECT_EQ(run_front(front, {"--proportion", "3"}, dir.path()).err,
              refusal(front, "--proportion 3: it must be 1 or 2"));
    EXPECT_EQ(run_front(front, {"--cluster_radius", "0,75"}, dir.path()).err,
              refusal(front, "--cluster_radius 0,75: it must be a finite number of at least 0"));
  }
  const RunResult main = run_front(command_fronts()[0], {"-r", flags(), "--threads", "0"}, dir.path());
  EXPECT_EQ(main.exit_status, 1);
  EXPECT_EQ(main.err, "fatal: " + threads + "\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CommandLines, AKeyGivenTwiceIsRefused) {
  TempDir dir;
  for (const CommandFront& front : road_subcommands()) {
    SCOPED_TRACE(front.subcommand);
    EXPECT_EQ(run_front(front, {"--threads", "1", "--threads", "2"}, dir.path()).err,
              refusal(front, "--threads is given twice: give it once"));
    EXPECT_EQ(run_front(front, {"--threads=1", "--threads", "2"}, dir.path()).err,
              refusal(front, "--threads is given twice: give it once"));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CommandLines, KeyEqualsValueIsReadAsKeyAndValue) {
  TempDir dir;
  const std::string threads = "--threads 0: it must be a whole number from 1 to 4294967295";
  for (const CommandFront& front : road_subcommands()) {
    SCOPED_TRACE(front.subcommand);
    EXPECT_EQ(run_front(front, {"--threads=0"}, dir.path()).err, refusal(front, threads));
    EXPECT_EQ(run_front(front, {"--sed=4"}, dir.path()).err,
              refusal(front, "unknown option --sed; did you mean --seed?"));
  }
  for (const CommandFront& front : command_fronts()) {
    if (front.front == Front::main || !options_of(front.front).empty()) continue;
    EXPECT_EQ(run_front(front, {"--chain=A"}, dir.path()).err, refusal(front, "unknown option --chain"));
  }
  const RunResult main = run_front(command_fronts()[0], {"-r", flags(), "--threads=0"}, dir.path());
  EXPECT_EQ(main.exit_status, 1);
  EXPECT_EQ(main.err, "fatal: " + threads + "\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The main program keeps its own reading: an unknown key is ignored with a
// warning, a number read in part with a warning naming what was read, and a
// key given twice takes its later value.
TEST(CommandLines, TheMainProgramWarnsOfWhatItIgnoresAndReadsInPart) {
  TempDir dir;
  const fs::path models = test_support::data_set("ubq_xray_46") / "models";
  test_support::write_file(dir / "list.txt",
                           (models / "xray_f000.pdb").string() + "\n" + (models / "xray_f001.pdb").string() + "\n");
  const RunResult result = run_front(command_fronts()[0],
                                     {"-r", flags(), "--path_to_models", "list.txt", "--sed", "4", "--window_size", "9",
                                      "--window_size", "66x", "--number_of_fragment=2", "--cluster_radius", "0,5"},
                                     dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = test_support::split_lines(result.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "  warning: unknown option --sed is ignored; did you mean --seed?");
  EXPECT_EQ(lines[2], "  warning: --window_size 66x is read as 66");
  EXPECT_EQ(lines[3], "  warning: --cluster_radius 0,5 is read as 0");
  EXPECT_EQ(lines[4], "reading denovo models...");
  // Windows of 66 residues: four positions, each two templates.
  EXPECT_TRUE(fs::exists(dir / "xray_f000_004_072.pdb"));
  EXPECT_FALSE(fs::exists(dir / "xray_f000_005_073.pdb"));
}

}  // namespace
