// vardelin-tools run as a user runs it, on real models.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/scoring/dssp/Dssp.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::run;
using test_support::split_lines;

// Runs the ss and torsions subcommands as child processes and compares their output with values
// computed in this process from the same model files. The expected secondary structure and
// torsions come from Pose and Dssp, with a few literal results pinned beside them. The other tests
// check how the program fails or warns: exit status, an empty standard output where nothing may be
// printed, and the wording on standard error. Model variants for those cases are written into a
// temporary folder first.
fs::path model(const std::string& set, const std::string& name) {
  return test_support::shared_data() / set / "models" / name;
}

// Empty fields are kept, so a doubled tab shows up as an extra empty part. The text after the last
// tab is added at the end, which means a line without tabs comes back as a single part.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  parts.push_back(line.substr(start));
  return parts;
}

core::pose::Pose read(const fs::path& path) {
  core::pose::Pose pose;
  core::io::pdb::pose_from_pdb(pose, path.string(), false);
  return pose;
}

TEST(ToolsSs, PrintsThePathTheDsspLettersAndTheThreeStateStringPerFile) {
  test_support::TempDir dir;
  const std::vector<fs::path> files = {model("ubq_nmr_398", "1D3Z_m0001.pdb"),
                                       model("ctf_decoys_629", "1ctf.a10043_r.pdb")};
  const auto result = run(test_support::tools_executable(), {"ss", files[0].string(), files[1].string()}, dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto lines = split_lines(result.out);
  // Fatal on purpose: the loop and the last check index lines without testing the bounds.
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const core::pose::Pose pose = read(files[k]);
    const core::scoring::dssp::Dssp assignment(pose);
    // Comparing the whole vector also fixes the number of fields at three and the order of lines
    // to that of the arguments.
    EXPECT_EQ(fields(lines[k]), (std::vector<std::string>{files[k].string(), assignment.letters(), pose.secstruct()}));
  }
  // The loop compares the tool with the library's own assignment; this literal also fails when
  // that assignment itself changes.
  EXPECT_EQ(fields(lines[1])[1], "-------TGGG--THHHHHHHHHT-S-HHHHHHHHHHS-----S----SHHHHHHHHHHHSSS-----");
}

TEST(ToolsTorsions, PrintsOneLinePerResidueWithThreeDecimals) {
  test_support::TempDir dir;
  const fs::path file = model("ctf_decoys_629", "1ctf.a10043_r.pdb");
  const auto result = run(test_support::tools_executable(), {"torsions", file.string()}, dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto lines = split_lines(result.out);
  const core::pose::Pose pose = read(file);
  ASSERT_EQ(lines.size(), pose.total_residue());
  // Residues count from 1 while lines count from 0. The printed first column is the pose's residue
  // index, not the number in the PDB file.
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    char expected[128];
    std::snprintf(expected, sizeof expected, "%zu\t%c\t%.3f\t%.3f\t%.3f", i, pose.residue(i).name1(), pose.phi(i),
                  pose.psi(i), pose.omega(i));
    EXPECT_EQ(lines[i - 1], expected);
  }
  // The first residue has no predecessor to define phi, so it prints as 0.000. The ten characters
  // compared stop after the tab that follows it, leaving psi and omega to the loop.
  EXPECT_EQ(lines[0].substr(0, 10), "1\tE\t0.000\t");
  EXPECT_EQ(lines[1], "2\tF\t-87.136\t131.221\t-178.984");
}

TEST(Tools, AnUnreadableFileEndsTheRunWithAFatalLine) {
  test_support::TempDir dir;
  test_support::write_file(dir / "empty.pdb", "");
  const std::string good = model("ubq_nmr_398", "1D3Z_m0001.pdb").string();
  // In the first case a readable model comes before the missing one. Since standard output must
  // still be empty, the tool may not print a result before all its files have been read.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"ss", good, (dir / "missing.pdb").string()},
                                                                     {"ss", (dir / "empty.pdb").string()},
                                                                     {"torsions", (dir / "missing.pdb").string()}}) {
    SCOPED_TRACE(arguments.back());
    const auto result = run(test_support::tools_executable(), arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // The offending file is the last argument in each case. Just the start of the message is
    // compared, because the reason after the colon differs between a missing and an empty file.
    EXPECT_TRUE(result.err.starts_with("fatal: cannot read model " + arguments.back() + ": ")) << result.err;
    EXPECT_EQ(split_lines(result.err).size(), 1u);
  }
}

// A model without N, CA and C on every residue: ss prints '-' letters for it
// (and the rest as always) and says so on standard error; torsions refuses
// it before printing anything. A coordinate that is not a number (mmCIF "?",
// "nan") ends both with a fatal line, as it ends the main program.
TEST(Tools, ModelsWithoutABackboneOrWithCoordinatesThatAreNoNumbers) {
  test_support::TempDir dir;
  const fs::path fixtures = test_support::source_dir() / "tests/fixtures/models";
  const fs::path good = fixtures / "ubq_restart.pdb";
  // Writes a copy of the good model without the lines that contain the given text. The text spans
  // atom, residue, chain and number with their exact column spacing, so that a single residue
  // loses its atom.
  const auto without = [&](const std::string& atom, const std::string& file) {
    std::string text;
    for (const auto& line : split_lines(test_support::read_file(good)))
      if (line.find(atom) == std::string::npos) text += line + "\n";
    test_support::write_file(dir / file, text);
    return dir / file;
  };
  const fs::path ca_only = test_support::data_set("cypa_md_753") / "models" / "cypa_c22star_f0000.pdb";
  const std::string cif = test_support::read_file(fixtures / "ubq_restart.cif");
  for (const std::string value : {"?", "nan"}) {
    std::string bad = cif;
    // Overwrites the first occurrence of the six-character coordinate. The fatal message expected
    // further down names the atom it belongs to: N of GLN 2 in model 1.
    bad.replace(bad.find("49.535"), 6, value);
    // The question mark is spelled out in the file name, giving bad_unknown.cif and bad_nan.cif,
    // the names the last loop uses.
    test_support::write_file(dir / ("bad_" + std::string(value == "?" ? "unknown" : value) + ".cif"), bad);
  }
  const std::string backbone = " (torsions and secondary structure need N, CA and C on every residue)";
  // The residue text names the first incomplete residue the tool meets. The count is the model's
  // full length, since residues that do have their backbone lose their letters as well.
  const struct {
    fs::path file;
    std::string residue;
    std::size_t residues;
  } incomplete[] = {{without(" N   LYS A   6", "no_n.pdb"), "residue LYS 6 chain A has no N atom", 20},
                    {without(" C   ASP A  14", "no_c.pdb"), "residue ASP 14 chain A has no C atom", 20},
                    {ca_only, "residue VAL 2 chain X has no N atom", 163}};
  for (const auto& c : incomplete) {
    SCOPED_TRACE(c.file.string());
    // The good model follows the incomplete one to show that the warning does not stop the run or
    // affect later files.
    const auto ss = run(test_support::tools_executable(), {"ss", c.file.string(), good.string()}, dir.path());
    EXPECT_EQ(ss.exit_status, 0);
    const auto lines = split_lines(ss.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields(lines[0]),
              (std::vector<std::string>{c.file.string(), std::string(c.residues, '-'), std::string(c.residues, 'L')}));
    EXPECT_EQ(fields(lines[1])[1], "-EEEE-TTS-EEEE---TT-");
    EXPECT_EQ(ss.err, "warning: " + c.file.string() + ": " + c.residue + backbone + ": its letters are all '-'\n");

    // Torsions treats the same model as an error, and the empty standard output shows that
    // residues before the incomplete one are not printed either.
    const auto torsions = run(test_support::tools_executable(), {"torsions", c.file.string()}, dir.path());
    EXPECT_EQ(torsions.exit_status, 1);
    EXPECT_EQ(torsions.out, "");
    EXPECT_EQ(torsions.err,
              "fatal: cannot compute the torsions of " + c.file.string() + ": " + c.residue + backbone + "\n");
  }
  for (const std::string name : {"bad_unknown.cif", "bad_nan.cif"}) {
    const std::string path = (dir / name).string();
    for (const std::string command : {"ss", "torsions"}) {
      SCOPED_TRACE(command + " " + name);
      const auto result = run(test_support::tools_executable(), {command, path}, dir.path());
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      // The path appears twice, once from the tool's own prefix and once at the start of the
      // reader's message.
      EXPECT_EQ(result.err, "fatal: cannot read model " + path + ": " + path +
                                ": model 1, residue GLN 2 chain A, atom N: a coordinate is not a finite number\n");
    }
  }
}

TEST(Tools, ABadCommandLineIsOneFatalLineThatSaysWhy) {
  test_support::TempDir dir;
  const std::string good = model("ubq_nmr_398", "1D3Z_m0001.pdb").string();
  const std::string ss_help = " (vardelin-tools ss --help lists its arguments)\n";
  const std::string torsions_help = " (vardelin-tools torsions --help lists its arguments)\n";
  // Subcommand names are case-sensitive, so SS is refused with a suggestion instead of being run.
  // Torsions takes exactly one file, so two readable files are refused as well, whereas ss accepts
  // several.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"nonsense"}, "fatal: unknown subcommand nonsense (vardelin-tools --help lists them)\n"},
      {{"SS", good}, "fatal: unknown subcommand SS; did you mean ss? (vardelin-tools --help lists them)\n"},
      {{"ss"}, "fatal: ss needs one or more FILE arguments" + ss_help},
      {{"ss", "--chain", "A", good}, "fatal: unknown option --chain" + ss_help},
      {{"torsions"}, "fatal: torsions needs exactly one FILE argument" + torsions_help},
      {{"torsions", good, good}, "fatal: torsions needs exactly one FILE argument" + torsions_help},
  };
  for (const auto& [arguments, err] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto result = run(test_support::tools_executable(), arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // Full equality limits standard error to the one line; the usage text must not appear for
    // these cases.
    EXPECT_EQ(result.err, err);
  }
  // Without a subcommand: the usage text, then the line.
  const auto bare = run(test_support::tools_executable(), {}, dir.path());
  EXPECT_EQ(bare.exit_status, 1);
  EXPECT_TRUE(bare.err.starts_with("Usage: vardelin-tools SUBCOMMAND")) << bare.err;
  EXPECT_NE(bare.err.find("vardelin-tools ss FILE..."), std::string::npos);
  // The newline before "fatal" makes sure the message stands on a line of its own after the usage
  // text.
  EXPECT_TRUE(bare.err.ends_with("\nfatal: no subcommand given\n")) << bare.err;
}

}  // namespace
