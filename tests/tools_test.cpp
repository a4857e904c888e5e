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

fs::path model(const std::string& set, const std::string& name) {
  return test_support::shared_data() / set / "models" / name;
}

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
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const core::pose::Pose pose = read(files[k]);
    const core::scoring::dssp::Dssp assignment(pose);
    EXPECT_EQ(fields(lines[k]), (std::vector<std::string>{files[k].string(), assignment.letters(), pose.secstruct()}));
  }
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
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    char expected[128];
    std::snprintf(expected, sizeof expected, "%zu\t%c\t%.3f\t%.3f\t%.3f", i, pose.residue(i).name1(), pose.phi(i),
                  pose.psi(i), pose.omega(i));
    EXPECT_EQ(lines[i - 1], expected);
  }
  EXPECT_EQ(lines[0].substr(0, 10), "1\tE\t0.000\t");
  EXPECT_EQ(lines[1], "2\tF\t-87.136\t131.221\t-178.984");
}

TEST(Tools, AnUnreadableFileEndsTheRunWithAFatalLine) {
  test_support::TempDir dir;
  test_support::write_file(dir / "empty.pdb", "");
  const std::string good = model("ubq_nmr_398", "1D3Z_m0001.pdb").string();
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"ss", good, (dir / "missing.pdb").string()},
                                                                     {"ss", (dir / "empty.pdb").string()},
                                                                     {"torsions", (dir / "missing.pdb").string()}}) {
    SCOPED_TRACE(arguments.back());
    const auto result = run(test_support::tools_executable(), arguments, dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("fatal: cannot read model " + arguments.back() + ": ")) << result.err;
    EXPECT_EQ(split_lines(result.err).size(), 1u);
  }
}

TEST(Tools, ABadCommandLineIsOneFatalLineThatSaysWhy) {
  test_support::TempDir dir;
  const std::string good = model("ubq_nmr_398", "1D3Z_m0001.pdb").string();
  const std::string ss_help = " (vardelin-tools ss --help lists its arguments)\n";
  const std::string torsions_help = " (vardelin-tools torsions --help lists its arguments)\n";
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
    EXPECT_EQ(result.err, err);
  }
  // Without a subcommand: the usage text, then the line.
  const auto bare = run(test_support::tools_executable(), {}, dir.path());
  EXPECT_EQ(bare.exit_status, 1);
  EXPECT_TRUE(bare.err.starts_with("Usage: vardelin-tools SUBCOMMAND")) << bare.err;
  EXPECT_NE(bare.err.find("vardelin-tools ss FILE..."), std::string::npos);
  EXPECT_TRUE(bare.err.ends_with("\nfatal: no subcommand given\n")) << bare.err;
}

}  // namespace
