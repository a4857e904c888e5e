// End-to-end runs of vardelin-tools extend on real decoys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ca_coordinates.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::split_lines;
using test_support::TempDir;

std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

// This comes from the same data set as the decoys, so its length matches theirs.
fs::path native() { return test_support::data_set("ctf_decoys_629") / "native_1ctf.pdb"; }

// Every tenth 1CTF decoy, listed in dir/models.txt.
std::size_t list_models(const TempDir& dir) {
  const auto all = test_support::model_files("ctf_decoys_629");
  std::string list;
  std::size_t models = 0;
  // The counter moves with the step, so 25 files would give the entries 0, 10 and 20 and a count
  // of 3. The test compares this count with the output.
  for (std::size_t k = 0; k < all.size(); k += 10, ++models) list += all[k].string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  return models;
}

// Windows of 9 residues unless options give another size.
test_support::RunResult extend(const TempDir& dir, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"extend",     "-r",
                                        flags(),      "--path_to_models",
                                        "models.txt", "--number_of_fragment",
                                        "12",         "--cluster_radius",
                                        "2",          "--cluster_selection_mode",
                                        "2"};
  // The default size is added only when the caller gives none, so the option is not passed twice.
  if (std::find(options.begin(), options.end(), "--window_size") == options.end())
    arguments.insert(arguments.end(), {"--window_size", "9"});
  arguments.insert(arguments.end(), options.begin(), options.end());
  return test_support::run(test_support::tools_executable(), arguments, dir.path());
}

std::size_t count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t count = 0;
  // Searching backwards from position 0 can match only at the start of the line. The result adds 0
  // or 1.
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0;
  return count;
}

// The console output, the report and the written files of one run are checked against each other.
TEST(ExtendTool, EveryPositionAgainstTheNative) {
  TempDir dir;
  const std::size_t models = list_models(dir);
  const auto result = extend(dir, {"--path_to_native", native().string(), "--output_filename", "extended.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> out = split_lines(result.out);
  // The fixed indices up to 4 below need these five lines.
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[0], "Setup Kelvora(uses for parsing pdbs and others)");
  EXPECT_EQ(out[1], "reading denovo models...");
  EXPECT_EQ(out[2], "# of residues:      68");
  EXPECT_EQ(out[4], "perform clustering...");
  // 60 positions of windows of 9 in 68 residues, in order.
  std::vector<std::string> opening;
  for (const std::string& line : out)
    if (line.rfind("  # fragments", 0) == 0) opening.push_back(line);
  ASSERT_EQ(opening.size(), 60u);
  EXPECT_EQ(opening.front(), "  # fragments for clustering residue 1 : " + std::to_string(models));
  EXPECT_EQ(opening.back(), "  # fragments for clustering residue 60 : " + std::to_string(models));

  const std::vector<std::string> report = split_lines(read_file(dir / "extended.out"));
  EXPECT_EQ(count_starting(report, "seed extension residue position: "), 60u);
  EXPECT_EQ(count_starting(report, "clustering for residue: "), 60u);
  // Twelve is the --number_of_fragment value set in extend, so each of the 60 positions accounts
  // for at least 12 lines on average.
  EXPECT_GE(count_starting(report, "F"), 60u * 12u);
  // Every stretched fragment within 2.5 of the native is written, with three decimals in the report.
  std::size_t close = 0;
  for (const std::string& line : report) {
    // The header lines begin with lower-case letters and are passed over.
    if (line.empty() || (line[0] != 'F' && line[0] != 'E')) continue;
    ASSERT_EQ(line[line.size() - 4], '.') << line;
    // The last seven characters hold the right-aligned number, and everything before them is the
    // file name without its extension. In a line ending in "  1.234", stod skips the blanks and
    // reads 1.234.
    const double rmsd = std::stod(line.substr(line.size() - 7));
    const bool written = fs::exists(dir / (line.substr(0, line.size() - 7) + ".pdb"));
    // The report is rounded, so a printed 2.500 may stand for 2.4996 or 2.5004. Values this close
    // to the limit are not judged.
    if (std::abs(rmsd - 2.5) > 0.001) {
      EXPECT_EQ(written, rmsd < 2.5) << line;
    }
    close += written;
  }
  // Without this the test would also pass if no file had been written at all.
  EXPECT_GT(close, 0u);
}

// With no native to compare with, there is no distance limit on writing and the report has no seed
// extension lines. The default report name is used, as no --output_filename is given.
TEST(ExtendTool, WithoutNativeEveryTemplateIsWritten) {
  TempDir dir;
  list_models(dir);
  const auto result = extend(dir, {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> report = split_lines(read_file(dir / "rsd_scores.out"));
  EXPECT_EQ(count_starting(report, "seed extension"), 0u);
  EXPECT_EQ(count_starting(report, "clustering for residue: "), 60u);
  std::size_t stretched = 0;
  // Only files whose name begins with F are counted, which leaves out the model list and the
  // report.
  for (const auto& entry : fs::directory_iterator(dir.path())) stretched += entry.path().filename().string()[0] == 'F';
  EXPECT_GT(stretched, 100u);
}

// Both runs must end with status 1 and exactly one message, before a report is created. They share
// a directory, so a report left by the first would also fail the second.
TEST(ExtendTool, RunsThatCannotGoOnAreNamed) {
  TempDir dir;
  list_models(dir);
  // A model of the other ensemble serves as a native of the wrong length, 69 residues against 68.
  const fs::path other = test_support::model_files("ubq_nmr_398").front();
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  // A window of 69 is the smallest that does not fit: 68 - 69 + 1 leaves 0 positions.
  const std::vector<Case> cases = {
      {{"--path_to_native", other.string()},
       "fatal: native structure " + other.string() + " has 69 residues, the models 68.\n"},
      {{"--window_size", "69"},
       "fatal: windows of 69 residues do not fit into models of 68 residues: no position to extend\n"},
  };
  for (const Case& c : cases) {
    const auto result = extend(dir, c.options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "rsd_scores.out"));
  }
}

}  // namespace
