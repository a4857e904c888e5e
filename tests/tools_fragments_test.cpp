// End-to-end runs of `vardelin-tools fragments` on real models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "support/ca_coordinates.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::split_lines;
using test_support::TempDir;

// Runs the fragments subcommand of the tools program as a child process in temporary folders and
// checks its exit status, its streams and the files it leaves. The central test gives the main
// program the same models and options, then compares the fragment file with the PDB templates that
// program writes. Both outputs are reduced to text keys by the two interior overloads and grouped
// by start position, so they can be compared as maps. The remaining tests cover rejected arguments
// and runs that end without a library.
std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

// Every step-th model of a shared set, in name order, listed in dir/models.txt.
fs::path write_list(const TempDir& dir, const std::string& set, std::size_t step) {
  // Takes indices 0, step, 2*step and so on, so step must not be 0. For 398 files and step 4 the
  // last index is 396, which gives the 100 models the progress output reports.
  const auto files = test_support::model_files(set);
  std::string text;
  for (std::size_t k = 0; k < files.size(); k += step) text += files[k].string() + "\n";
  test_support::write_file(dir / "models.txt", text);
  return dir / "models.txt";
}

// Directory iteration has no specified order, so the names are sorted to compare equal to a
// literal list. Subfolders would be listed too, but not entered.
std::vector<std::string> folder_contents(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The values go through C varargs, so each type must match its conversion exactly: %lu needs
// unsigned long, which is why the counters passed here have that type. Text beyond 255 characters
// is cut off.
std::string format(const char* layout, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, layout, values...);
  return text;
}

// Residues 2 to 8 of a fragment of 9 (those whose torsions a plain window
// expresses too): residue letter and torsions, the residue number left out.
std::string interior(const std::vector<std::string>& fragment_lines) {
  std::string key;
  // Writing k + 1 < size instead of k < size - 1 keeps an empty vector from wrapping around. With
  // 9 lines k runs from 1 to 7, that is residues 2 to 8.
  for (std::size_t k = 1; k + 1 < fragment_lines.size(); ++k) {
    // Columns 13 and 14 hold a space and the residue letter; the torsions start at column 17. The
    // result must equal the pose overload's format character for character, so trailing text on a
    // line would break the match.
    key += fragment_lines[k].substr(13, 2) + fragment_lines[k].substr(17) + "|";
  }
  return key;
}

// The same key built from a template read back from PDB. Residues count from 1 but the sequence
// string from 0, hence i - 1; the first and last residues are left out as in the other overload.
std::string interior(const core::pose::Pose& window) {
  std::string key;
  for (std::size_t i = 2; i < window.total_residue(); ++i) {
    key += format(" %c%9.3f%9.3f%9.3f|", window.sequence()[i - 1], window.phi(i), window.psi(i), window.omega(i));
  }
  return key;
}

// Per position, the interior keys of a fragment file's fragments, checking
// the layout on the way: positions from 1 in order, blocks of the header, an
// empty line and fragments of 9 residue lines numbered from the position.
std::map<unsigned long, std::vector<std::string>> fragments_by_position(const std::string& text) {
  std::map<unsigned long, std::vector<std::string>> fragments;
  const auto lines = split_lines(text);
  unsigned long expected_position = 1;
  // The loop header has no increment because blocks vary in length: the body moves k by 2 for the
  // header and empty line and by 10 per fragment. A position with 20 neighbours takes 202 lines.
  for (std::size_t k = 0; k < lines.size();) {
    unsigned long position = 0, neighbours = 0;
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form.
    // After a failed parse both numbers may still be 0, yet k moves on by 2, so the loop ends.
    EXPECT_EQ(std::sscanf(lines[k].c_str(), " position: %lu neighbors: %lu", &position, &neighbours), 2);
    // sscanf accepts any run of blanks, so printing the numbers again and comparing the whole line
    // is what checks the column widths.
    EXPECT_EQ(lines[k], format(" position: %12lu neighbors: %12lu", position, neighbours));
    EXPECT_EQ(position, expected_position++);
    EXPECT_EQ(lines.at(k + 1), "");
    k += 2;
    // The entry is created even when a position has no neighbours, so the map's size counts the
    // positions in the file.
    std::vector<std::string>& keys = fragments[position];
    for (unsigned long f = 0; f < neighbours; ++f, k += 10) {
      const std::vector<std::string> fragment(lines.begin() + static_cast<long>(k),
                                              lines.begin() + static_cast<long>(k + 9));
      // Columns 7 to 12 hold the residue number, right-aligned: the fragments at position 5 must
      // be numbered 5 to 13.
      for (unsigned long r = 0; r < 9; ++r) EXPECT_EQ(fragment[r].substr(7, 6), format("%6lu", position + r));
      EXPECT_EQ(lines.at(k + 9), "");
      keys.push_back(interior(fragment));
    }
    // The order of fragments within a position is not part of the comparison, so both sides sort
    // their keys.
    std::sort(keys.begin(), keys.end());
  }
  return fragments;
}

TEST(ToolsFragments, WritesTheTemplatesTheRoadSelects) {
  // Nearest first, so that the main program's run over the same models picks
  // the same templates and writes them as PDB files.
  const std::vector<std::string> options = {"--window_size",          "9", "--number_of_fragment",     "20",
                                            "--fragment_per_cluster", "3", "--cluster_selection_mode", "2",
                                            "--proportion",           "2", "--cluster_radius",         "0.75"};
  // Each program gets its own folder, so the listing below sees only what the tool wrote.
  TempDir tool_dir, road_dir;
  std::vector<std::string> tool_arguments = {"fragments", "-r", flags(), "--path_to_models",
                                             write_list(tool_dir, "ubq_nmr_398", 4).string()};
  tool_arguments.insert(tool_arguments.end(), options.begin(), options.end());
  const auto tool = test_support::run(test_support::tools_executable(), tool_arguments, tool_dir.path());
  ASSERT_EQ(tool.exit_status, 0) << tool.err;
  EXPECT_EQ(tool.err, "");

  // Standard output: the road's progress and warnings, then the file.
  std::vector<std::string> progress;
  for (const std::string& line : split_lines(tool.out)) {
    if (line.rfind("  warning: ", 0) != 0) progress.push_back(line);
  }
  std::vector<std::string> expected = {"Setup Kelvora(uses for parsing pdbs and others)", "reading denovo models...",
                                       "# of residues:      69", "# of denovo models: 100", "perform clustering..."};
  // A model of 69 residues has 69 - 9 + 1 = 61 windows of 9, one progress line for each.
  for (unsigned long p = 1; p <= 61; ++p) expected.push_back(format("  clustering fragments for residue %5lu", p));
  expected.push_back("fragment file: fragments.frag9 (61 positions)");
  expected.push_back("done!!!.");
  EXPECT_EQ(progress, expected);
  EXPECT_NE(tool.out.find("  warning: templates are selected from"), std::string::npos);

  // No report and no template files: the fragment file alone.
  EXPECT_EQ(folder_contents(tool_dir.path()), (std::vector<std::string>{"fragments.frag9", "models.txt"}));
  const auto fragments = fragments_by_position(read_file(tool_dir / "fragments.frag9"));
  ASSERT_EQ(fragments.size(), 61u);

  std::vector<std::string> road_arguments = {"-r", flags(), "--path_to_models",
                                             write_list(road_dir, "ubq_nmr_398", 4).string()};
  road_arguments.insert(road_arguments.end(), options.begin(), options.end());
  const auto road = test_support::run(test_support::executable(), road_arguments, road_dir.path());
  ASSERT_EQ(road.exit_status, 0) << road.err;
  // The main program's progress and warnings are the same.
  std::vector<std::string> road_lines = split_lines(tool.out);
  // The tool's last two lines are the fragment file notice and the closing line. Both are removed
  // and the closing line put back, so the notice is the one permitted difference between the two
  // outputs.
  road_lines.erase(road_lines.end() - 2, road_lines.end());
  road_lines.push_back("done!!!.");
  EXPECT_EQ(split_lines(road.out), road_lines);

  std::map<unsigned long, std::vector<std::string>> templates;
  for (const auto& entry : fs::directory_iterator(road_dir.path())) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".pdb") continue;
    unsigned long first = 0, last = 0;
    // The pattern must start exactly 12 characters before the end, so the two numbers need six
    // digits together, as in _061_069.pdb, which gives first = 61. The first number is the
    // window's start and becomes the map key.
    ASSERT_EQ(std::sscanf(file.c_str() + file.size() - 12, "_%lu_%lu.pdb", &first, &last), 2) << file;
    core::pose::Pose window;
    core::io::pdb::pose_from_pdb(window, entry.path().string());
    templates[first].push_back(interior(window));
  }
  for (auto& [position, keys] : templates) std::sort(keys.begin(), keys.end());
  // Comparing the maps checks the positions and, for each, the full sorted list, so a missing,
  // extra or repeated template fails too.
  EXPECT_EQ(fragments, templates);
}

TEST(ToolsFragments, BadCommandLinesAreOneFatalLineThatSaysWhy) {
  TempDir dir;
  // One folder serves all cases: each run must leave it holding just this list, so no case can
  // disturb the next.
  const std::string list = write_list(dir, "ctf_decoys_629", 50).string();
  const std::string window = ": it must be a whole number from 1 to 2147483647";
  // The first two cases show that a missing -r is reported whether or not the models are given.
  // The limits differ by option: a window size must be at least 1, while a number of fragments may
  // be 0.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"fragments"}, "-r is missing: it must be given, @ and the flags file"},
      {{"fragments", "--path_to_models", list}, "-r is missing: it must be given, @ and the flags file"},
      {{"fragments", "-r", flags(), "--window_size", "9"}, "--path_to_models is missing: it must be given, a file"},
      {{"fragments", "-r", flags(), "--path_to_models", list, "--window_size"}, "--window_size has no value" + window},
      {{"fragments", "-r", flags(), "--path_to_models", list, "--window_size", "0"}, "--window_size 0" + window},
      {{"fragments", "-r", flags(), "--path_to_models", list, "--number_of_fragment", "-3"},
       "--number_of_fragment -3: it must be a whole number from 0 to 2147483647"},
      {{"fragments", "-r", flags(), "--path_to_models", ""}, "--path_to_models has no value: it must be a file"},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto result = test_support::run(test_support::tools_executable(), arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    // Equality with the full text also proves that nothing else, such as a warning, reaches
    // standard error.
    EXPECT_EQ(result.err, "fatal: " + reason + " (vardelin-tools fragments --help lists its arguments)\n");
    EXPECT_EQ(folder_contents(dir.path()), std::vector<std::string>{"models.txt"});
  }
}

TEST(ToolsFragments, RunsThatCannotWriteALibraryFail) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string err;
    std::vector<std::string> files;
  };
  // The first case asks for windows of 80 in models of 68 residues, where no start position
  // exists. In the second the windows fit, but the thinned list holds too few models to cluster.
  // Both must stop before a fragment file appears.
  const std::vector<Case> cases = {
      {"windows longer than the models",
       {"--window_size", "80"},
       "fatal: windows of 80 residues do not fit into models of 68 residues: no fragment to write\n",
       {"models.txt"}},
      {"fewer models than templates",
       {"--window_size", "9"},
       "fatal: src/Residue 606 # fragments for clustering is less than required.\n",
       {"models.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case keeps a file left by one run from showing up in the next one's
    // listing.
    TempDir dir;
    std::vector<std::string> arguments = {"fragments", "-r", flags(), "--path_to_models",
                                          write_list(dir, "ctf_decoys_629", 50).string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto result = test_support::run(test_support::tools_executable(), arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(folder_contents(dir.path()), c.files);
  }
}

}  // namespace
