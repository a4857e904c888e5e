/*
 * Tests how text lines of eight columns become a fragment, how a fragment builds its pose, and how
 * Residues gathers fragments by position, clusters them and reports the clusters. The columns read
 * are mostly checked through the printed form of a fragment, the pose through its sequence,
 * torsions and atom counts. A pose appears only once parse_line has brought the fragment to its
 * window length, so the RMSD and Residues tests start from two_residues, which completes one.
 * Clustering of read fragments runs in a child, because its fatal cases end the process.
 */
#include "fragments/KelvoraFragment.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"
#include "road/FragmentCluster.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using core::pose::Pose;
using test_support::run_in_child;
using test_support::TempDir;

// The difference of two angles in degrees, folded into [0, 180].
double angle_difference(double a, double b) {
  // Angles that differ by a full turn count as equal: 179 and -179 differ by 358, which folds to
  // 2, and 180 against -180 gives 0.
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

std::string printed(const KelvoraFragment& fragment) {
  // GoogleTest allows one capture of standard output at a time, so each start must be paired with
  // its read before the next call.
  testing::internal::CaptureStdout();
  fragment.print2stdoutput();
  return testing::internal::GetCapturedStdout();
}

TEST(KelvoraFragmentReading, FirstLine) {
  struct Case {
    std::string line;
    bool is_top25;
    std::string printed;
  };
  // The printed line shows the id in upper case, and a chain of "-" or "_" as A, while a
  // lower-case chain letter is kept. The number after the residue number is the last residue of
  // the window: 23 + 9 - 1 = 31, and for the negative start -3 + 9 - 1 = 5. The final digit is the
  // top-25 flag.
  const std::vector<Case> cases = {
      {" 1abc -    23 K H  -60.500  -45.250  179.000", true, "pdb_id: 1ABC A 7 23 31 9 K H 0  1\n"},
      {" 1abc _    23 K H  -60.500  -45.250  179.000", false, "pdb_id: 1ABC A 7 23 31 9 K H 0  0\n"},
      {" 2xyZ B     4 G L   75.000   10.000 -179.900", false, "pdb_id: 2XYZ B 7 4 12 9 G L 0  0\n"},
      // Columns are separated by any white space, not by their widths.
      {"1ctf\ta\t-3\tE\tE\t-120\t130\t180", true, "pdb_id: 1CTF a 7 -3 5 9 E E 0  1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(printed(KelvoraFragment(7, c.line, 9, c.is_top25)), c.printed);
  }
}

TEST(KelvoraFragmentReading, EmptyOrBlankFirstLineReadsNothing) {
  // A default fragment is the reference: a blank first line must leave the same printed form, even
  // though the position, size and flag passed with it are not zero.
  const std::string nothing = printed(KelvoraFragment());
  EXPECT_EQ(nothing, "pdb_id:   0 0 0 0   0  0\n");
  for (const std::string line : {"", "   ", "\t\r"}) {
    const KelvoraFragment fragment(7, line, 9, true, "tag", 12);
    EXPECT_EQ(printed(fragment), nothing);
    EXPECT_EQ(fragment.get_rsd_count(), "0");
  }
  // The same arguments with a readable line keep the count 12, so the "0" above comes from the
  // blank line alone.
  EXPECT_EQ(KelvoraFragment(7, " 1abc A 1 K H 1 2 3", 9, true, "tag", 12).get_rsd_count(), "12");
}

TEST(KelvoraFragmentReading, LinesWithoutEightWellFormedColumnsAreRefused) {
  struct Case {
    std::string line;
    std::string problem;
  };
  // Each problem is the start of the message after the quoted line. The text nan gets as far as
  // the check for finite values, while 1e99 is already refused as a number.
  const std::vector<Case> cases = {
      {" 1abc A 23 K H -60.5 -45.2", "holds 7 columns"},
      {" 1abc A 23 K H -60.5 -45.2 179.0 12", "holds 9 columns"},
      {" 1abc A 2x3 K H -60.5 -45.2 179.0", "residue number \"2x3\" is not a number"},
      {" 1abc A 23 KL H -60.5 -45.2 179.0", "residue letter \"KL\" is not one letter"},
      {" 1abc A 23 K HH -60.5 -45.2 179.0", "secondary-structure letter \"HH\" is not one letter"},
      {" 1abc A 23 K H -60,5 -45.2 179.0", "phi \"-60,5\" is not a number"},
      {" 1abc A 23 K H -60.5 nan 179.0", "psi \"nan\" is not a finite number"},
      {" 1abc A 23 K H -60.5 -45.2 1e99", "omega \"1e99\" is not a number"},
      {" position:            5 neighbors:          200", "holds 4 columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string expected = "fragment line \"" + c.line + "\": " + c.problem;
    // The same bad line goes once through the constructor and once through parse_line, and both
    // must refuse it with the same message.
    for (const bool first_line : {true, false}) {
      try {
        // A sound first line in a window of three, so parse_line has a fragment that still expects
        // lines.
        KelvoraFragment fragment(5, " 1abc A 22 A L -70 140 180", 3, false);
        if (first_line) fragment = KelvoraFragment(5, c.line, 3, false);
        fragment.parse_line(c.line);
        ADD_FAILURE() << "read";
      } catch (const std::invalid_argument& e) {
        // Only the beginning is compared, so the message may go on after the problem.
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
      }
    }
  }
}

TEST(KelvoraFragmentPose, BuiltWhenTheWindowIsComplete) {
  const std::vector<std::string> lines = {
      " 1abc A    10 M L  -80.000  150.000  175.000",
      " 1abc A    11 K H  -62.500  -41.250 -178.500",
      " 1abc A    12 G L   95.125    5.750  179.999",
  };
  // The constructor's line counts as the first of three, so two more lines are needed before the
  // pose is built.
  KelvoraFragment fragment(3, lines[0], 3, false, "", 1);
  EXPECT_TRUE(fragment.pose().empty());
  fragment.parse_line(lines[1]);
  EXPECT_TRUE(fragment.pose().empty());
  // A blank line adds no residue; if it counted as one, the window would be full here with only
  // two residues read.
  fragment.parse_line("");
  EXPECT_TRUE(fragment.pose().empty());
  fragment.parse_line(lines[2]);

  const std::vector<std::array<double, 3>> torsions = {
      {-80.0, 150.0, 175.0}, {-62.5, -41.25, -178.5}, {95.125, 5.75, 179.999}};
  const auto expect_torsions = [&torsions](const Pose& pose) {
    // A failed ASSERT leaves only this lambda, but it does so before torsions are read from a pose
    // of the wrong length.
    ASSERT_EQ(pose.total_residue(), 3u);
    EXPECT_EQ(pose.sequence(), "MKG");
    for (std::size_t i = 1; i <= 3; ++i) {
      // Pose residues count from 1 and the table from 0. The folded difference keeps values near
      // 180 and -180 from failing only because of their sign.
      EXPECT_LT(angle_difference(pose.phi(i), torsions[i - 1][0]), 1e-4) << "phi " << i;
      EXPECT_LT(angle_difference(pose.psi(i), torsions[i - 1][1]), 1e-4) << "psi " << i;
      EXPECT_LT(angle_difference(pose.omega(i), torsions[i - 1][2]), 1e-4) << "omega " << i;
    }
  };
  expect_torsions(fragment.pose());
  // Centroid residues: backbone, CB except for glycine, and the centroid.
  EXPECT_EQ(fragment.pose().residue(1).natoms(), 6u);
  EXPECT_EQ(fragment.pose().residue(3).natoms(), 5u);

  // A fourth line is appended and the pose stays as it was.
  fragment.parse_line(" 1abc A    13 W E -120.000  130.000  180.000");
  expect_torsions(fragment.pose());
  // The letters grow to four, but the window stays at three, and so does its end: 10 + 3 - 1 = 12.
  EXPECT_EQ(printed(fragment), "pdb_id: 1ABC A 3 10 12 3 MKGW LHLE 0  0\n");
}

TEST(KelvoraFragmentPose, ConstructorAloneNeverBuildsIt) {
  // A window of one is already full after the first line, yet the pose stays empty, because only
  // parse_line builds it.
  const KelvoraFragment fragment(3, " 1abc A 10 M L -80 150 175", 1, false);
  EXPECT_TRUE(fragment.pose().empty());
}

TEST(KelvoraFragmentPose, LetterThatIsNoAminoAcidIsRefused) {
  KelvoraFragment fragment(3, " 1abc A 10 M L -80 150 175", 2, false);
  // Z passes the one-letter check of the reader. This line also completes the window of two, so
  // the letter is refused when the pose is built.
  EXPECT_THROW(fragment.parse_line(" 1abc A 11 Z L -80 150 175"), std::invalid_argument);
}

// A complete fragment of two residues at position with the given residue letters.
KelvoraFragment two_residues(int position, const std::string& letters, bool is_top25, int rsd_count) {
  // The letters string must hold at least two characters; further ones are ignored. All torsions
  // are fixed, so two fragments differ in their backbone only if the code that builds them does.
  KelvoraFragment fragment(position, std::string(" 1abc A 1 ") + letters[0] + " L -80 150 180", 2, is_top25, "",
                           rsd_count);
  fragment.parse_line(std::string(" 1abc A 2 ") + letters[1] + " L -80 150 180");
  return fragment;
}

TEST(KelvoraFragmentRmsd, CollectedPerPositionAndForTheTop25Only) {
  KelvoraFragment flagged = two_residues(4, "AG", true, 1);
  KelvoraFragment plain = two_residues(4, "AG", false, 2);
  // Both poses have the same letters and torsions, so the distance must be zero up to rounding.
  flagged.carmsd(plain.pose());
  EXPECT_LT(flagged.get_carmsd(), 1e-3f);

  std::map<int, std::list<float>> all, top25;
  flagged.collect_carmsd(all);
  plain.collect_carmsd(all);
  flagged.collect_top25_carmsd(top25);
  plain.collect_top25_carmsd(top25);
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(all[4].size(), 2u);
  EXPECT_EQ(top25[4].size(), 1u);

  // An unflagged fragment must leave the map exactly as it was, without even an empty list under
  // its position 4.
  std::map<int, std::list<float>> untouched{{9, {1.5f}}};
  plain.collect_top25_carmsd(untouched);
  EXPECT_EQ(untouched, (std::map<int, std::list<float>>{{9, {1.5f}}}));
}

TEST(Residues, PosesAndRmsdsOfAPositionKeyedByResidueCount) {
  Residues residues(2, two_residues(2, "AG", false, 7));
  residues.add(2, two_residues(2, "WW", false, 8));
  residues.add(2, two_residues(2, "KK", false, 7));
  // Same count as a fragment of position 2, but at another position, so it must not show up among
  // the poses of position 2.
  residues.add(3, two_residues(3, "MM", false, 7));

  const auto poses = residues.get_poses(2);
  ASSERT_EQ(poses.size(), 2u);
  // The later fragment of count 7 replaces the earlier one.
  EXPECT_EQ(poses.at("7").sequence(), "KK");
  EXPECT_EQ(poses.at("8").sequence(), "WW");
  EXPECT_EQ(residues.get_carmsd_native(2).size(), 2u);
  EXPECT_TRUE(residues.get_poses(5).empty());
  EXPECT_TRUE(residues.get_carmsd_native(6).empty());
}

// Windows of three CA atoms whose pairwise distances after superposition are
// known: scaled copies of one triangle.
Pose triangle(double scale) {
  Pose pose;
  const double points[3][3] = {{0, 0, 0}, {scale, 0, 0}, {0, scale, 0}};
  for (const auto& p : points) {
    pose.append_residue(core::conformation::Residue(
        "ALA", 'A', true, {core::conformation::Atom("CA", "C", {p[0], p[1], p[2]})}, {"A", 0, ' '}));
  }
  return pose;
}

TEST(Residues, ClusterReportBlock) {
  // Scaled triangles a and b are |a - b| * 2/3 apart after superposition.
  FragmentCluster cluster;
  // a and b are 0.75 * 2/3 = 0.5 apart, within the radius of 1. c is 6 * 2/3 = 4 from a and 3.5
  // from b, so it forms a cluster of its own.
  cluster.set_poses({{"a", triangle(3.0)}, {"b", triangle(3.75)}, {"c", triangle(9.0)}});
  cluster.do_clustering_using_kestrune(1.0f);

  std::ostringstream with_rmsd, without;
  // Every member line shows the value stored under "1", here 1.25; the 9.0 under "2" is not used.
  Residues().write_cluster_info(with_rmsd, cluster, {{"1", 1.25f}, {"2", 9.0f}}, 12);
  EXPECT_EQ(with_rmsd.str(),
            "clustering for residue position: 12\n"
            "cluster     0  members     2\n"
            "  a    0.000  1.250\n"
            "  b    0.500  1.250\n"
            "cluster     1  members     1\n"
            "  c    0.000  1.250\n"
            "cluster density rsd pos:    12 cluster size: 2 # models: 3\n");
  Residues().write_cluster_info(without, cluster, {}, 12);
  // An empty map drops the last column altogether. Index 2 is the first member line, after the two
  // heading lines.
  EXPECT_EQ(test_support::split_lines(without.str())[2], "  a    0.000");
  // Without a value under "1" every member shows 0.
  std::ostringstream missing;
  Residues().write_cluster_info(missing, cluster, {{"2", 9.0f}}, 12);
  EXPECT_EQ(test_support::split_lines(missing.str())[3], "  b    0.500  0.000");
  // The stream is left in fixed notation with 3 decimals.
  with_rmsd << 0.5;
  EXPECT_EQ(with_rmsd.str().substr(with_rmsd.str().size() - 5), "0.500");
}

TEST(Residues, ClusteringOfReadFragments) {
  struct Case {
    const char* what;
    bool with_fragments;
    bool file_in_the_way;
    int exit_status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"fragments: the equal division of no templates gives no counts", true, false, 1,
       "fatal: src/FragmentCluster [0-9]+ empty selection.\n"},
      {"no fragments", false, false, 0, ""},
      {"a folder in the file's place", true, true, 1,
       "fatal: src/KelvoraFragment [0-9]+  fragment file cannot be opened.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A directory that already has the name of the output file makes opening it fail.
    if (c.file_in_the_way) std::filesystem::create_directory(dir / "hybrid_fragment.fragK");
    const auto result = run_in_child(dir.path(), [&c] {
      Residues residues;
      if (c.with_fragments) {
        residues.add(3, two_residues(3, "AG", false, 1));
        residues.add(3, two_residues(3, "KW", false, 2));
        residues.add(4, two_residues(4, "GS", false, 1));
      }
      residues.do_clustering(1.0f);
    });
    EXPECT_EQ(result.exit_status, c.exit_status);
    // The pattern must match the whole error output, so the case with an empty pattern demands
    // that nothing was written there.
    EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
    if (!c.file_in_the_way) {
      EXPECT_EQ(test_support::read_file(dir / "hybrid_fragment.fragK"), "");
    }
  }
}

}  // namespace
