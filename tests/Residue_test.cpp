/*
 * Checks which models a ResidueProfile registers, how their windows are cut and widened, and how
 * clusters become a report block and template files. The models are small proteins with one atom
 * per residue: numbered chains show where a window was cut, and octahedra of different sizes have
 * RMSD values known in advance. get_standard_fragment_poses has to run before
 * get_extended_selected_templates, which needs residues outside the windows it is handed. Calls
 * that write template files or end the process run in a child process inside a temporary
 * directory.
 */
#include "road/Residue.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "road/FragmentCluster.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using core::conformation::Atom;
using core::conformation::PdbLabel;
using core::pose::Pose;
using test_support::run_in_child;
using test_support::TempDir;

// A protein of alanines with one CA per residue at the given points; residue
// k keeps the PDB number first_number + k - 1 so that cut windows show where
// they came from.
Pose ca_pose(const std::vector<numeric::xyzVector>& points, int first_number = 1) {
  Pose pose;
  int number = first_number;
  for (const auto& p : points) {
    pose.append_residue(core::conformation::Residue("ALA", 'A', true, {Atom("CA", "C", p)}, PdbLabel{"A", number++}));
  }
  return pose;
}

// The points lie 3.8 apart along x with a y of 0, 0.1 and 0.2 in turn, so the chain is not exactly
// straight.
Pose straight_pose(std::size_t residues) {
  std::vector<numeric::xyzVector> points;
  for (std::size_t i = 0; i < residues; ++i) points.emplace_back(3.8 * i, 0.1 * (i % 3), 0.0);
  return ca_pose(points);
}

// First and last PDB residue numbers of a cut window; {0, 0} when empty.
std::pair<int, int> span(const Pose& pose) {
  // An empty pose has no residue 1 to ask for a label, so it is answered first.
  if (pose.empty()) return {0, 0};
  return {pose.residue(1).pdb_label().number, pose.residue(pose.total_residue()).pdb_label().number};
}

TEST(Score, AbsentTitlesReadAsZeroAndAreEntered) {
  Score empty;
  // A Score without a single title answers -1 and stays empty. Once it holds one, an absent title
  // reads as 0.0 and is entered.
  EXPECT_EQ(empty.get_score("AP_RDS"), -1.0f);
  EXPECT_TRUE(empty.get_scores().empty());

  Score score("AP_RDS", 2.0f);
  score.append("AP_STD", 1.0f);
  score.update("AP_STD", 3.0f);
  EXPECT_EQ(score.get_score("AP_STD"), 3.0f);
  // count just looks, so the title is still absent after it; the get_score that follows enters it
  // and the next count is 1.
  EXPECT_EQ(score.count("FRAGMENT_RMSD"), 0);
  EXPECT_EQ(score.get_score("FRAGMENT_RMSD"), 0.0f);
  EXPECT_EQ(score.count("FRAGMENT_RMSD"), 1);
  EXPECT_EQ(score.count(""), 0);
  EXPECT_EQ(score.get_scores().size(), 3u);
}

TEST(ResidueProfile, RegistrationAndLookups) {
  ResidueProfile profile(4, "m", "AP_RDS", -1.0f);
  profile.append_score("m", "AP_STD", -1.0f);
  EXPECT_EQ(profile.get_score("FRAGMENT_RMSD", "m"), 0.0f);
  EXPECT_EQ(profile.get_score_titles(), (std::vector<std::string>{"AP_RDS", "AP_STD", "FRAGMENT_RMSD"}));
  // An unregistered model reads as -1 and is not entered, unlike an absent title of a registered
  // one.
  EXPECT_EQ(profile.get_score("FRAGMENT_RMSD", "other"), -1.0f);
  EXPECT_EQ(profile.get_size(), 1u);

  // The profile belongs to position 4, so both updates for 5 are dropped: m keeps its -1.0 and n
  // is not registered.
  profile.update(5, "m", "AP_RDS", 2.0f);
  profile.update(5, "n", "AP_RDS", 2.0f);
  EXPECT_EQ(profile.get_score("AP_RDS", "m"), -1.0f);
  // append_score adds to registered models only. It takes the update for position 4 below to
  // register n.
  profile.append_score("n", "AP_RDS", 2.0f);
  EXPECT_EQ(profile.get_size(), 1u);
  profile.update(4, "n", "AP_RDS", 2.0f);
  EXPECT_EQ(profile.get_model_ids(), (std::vector<std::string>{"m", "n"}));
  EXPECT_TRUE(profile.is_model_exist("n", "AP_RDS"));
  EXPECT_FALSE(profile.is_model_exist("n", "AP_STD"));
  EXPECT_EQ(profile.get_score("AP_RDS"), (std::vector<float>{-1.0f, 2.0f}));

  // There are three names but two values; the shorter list decides and c is left out.
  const ResidueProfile listed(3, "AP_RDS", {"a", "b", "c"}, {1.0f, 2.0f});
  EXPECT_EQ(listed.get_model_ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ResidueProfile(7).get_score_titles().empty());
}

TEST(ResidueProfile, WindowsAndExtendedWindows) {
  struct Case {
    std::size_t residues;
    unsigned long position;
    unsigned long window;
    std::pair<int, int> window_span;
    std::pair<int, int> extended_span;
  };
  // Widening adds two residues, normally one on each side: 50..66 becomes 49..67. At the first
  // residue both go to the end, 1..19, and at the last both go to the front, 82..100. A widened
  // window of 17 thus has 19 residues as long as the model is long enough.
  const std::vector<Case> cases = {
      {100, 1, 17, {1, 17}, {1, 19}},
      {100, 50, 17, {50, 66}, {49, 67}},
      {100, 84, 17, {84, 100}, {82, 100}},
      {100, 83, 17, {83, 99}, {82, 100}},
      // Models too short for the widened window: it is clamped to the model.
      {18, 1, 17, {1, 17}, {1, 18}},
      {17, 1, 17, {1, 17}, {1, 17}},
      {18, 2, 17, {2, 18}, {1, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.residues << " residues, position " << c.position);
    ResidueProfile profile(c.position, "m", "AP_RDS", -1.0f);
    const PoseMap models{{"m", straight_pose(c.residues)}, {"unregistered", straight_pose(c.residues)}};
    // The stale entry must go, and the model that the profile does not register must not come in,
    // so just m is left.
    PoseMap windows{{"stale", Pose()}};
    profile.get_standard_fragment_poses(c.window, models, windows);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(span(windows.at("m")), c.window_span);
    EXPECT_EQ(windows.at("m").total_residue(), c.window);
    const PoseMap extended = profile.get_extended_selected_templates(windows);
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(span(extended.at("m")), c.extended_span);
  }
}

TEST(ResidueProfile, WindowAtTheEndOfOneModelMovesLaterExtendedWindowsBack) {
  // "a" sorts first and ends with the window, so "b" is widened from two
  // residues before the window as well.
  ResidueProfile profile(50, "a", "AP_RDS", -1.0f);
  profile.update(50, "b", "AP_RDS", -1.0f);
  // Model a has 66 residues, so its window 50..66 touches the end and is widened from 48.
  const PoseMap models{{"a", straight_pose(66)}, {"b", straight_pose(100)}};
  PoseMap windows;
  profile.get_standard_fragment_poses(17, models, windows);
  const PoseMap extended = profile.get_extended_selected_templates(windows);
  EXPECT_EQ(span(extended.at("a")), std::make_pair(48, 66));
  // By itself b would give 49..67; with the start moved back it has 20 residues instead of 19.
  EXPECT_EQ(span(extended.at("b")), std::make_pair(48, 67));
}

TEST(ResidueProfile, RangesAndMissingModels) {
  ResidueProfile profile(1, "m", "AP_RDS", -1.0f);
  const Pose model = straight_pose(20);
  // The ranges are given in descending order and joined in ascending order, with both ends of each
  // included.
  const Pose joined = profile.get_standard_fragment_pose(model, ResidueRanges{{10, 11}, {3, 5}});
  std::vector<int> numbers;
  for (std::size_t i = 1; i <= joined.total_residue(); ++i) numbers.push_back(joined.residue(i).pdb_label().number);
  EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5, 10, 11}));
  // A first residue after the last gives an empty pose and no error.
  EXPECT_TRUE(profile.get_standard_fragment_pose(model, 5, 4).empty());

  PoseMap windows;
  profile.get_standard_fragment_poses(ResidueRanges{{2, 4}, {7, 7}}, PoseMap{{"m", model}}, windows);
  ASSERT_EQ(windows.size(), 1u);
  // The ranges 2..4 and 7..7 give 3 + 1 = 4 residues.
  EXPECT_EQ(windows.at("m").total_residue(), 4u);

  ResidueProfile nobody(1);
  // The map still holds m from the call above and must come back empty, as this profile has no
  // registered models.
  nobody.get_standard_fragment_poses(17, PoseMap{{"m", model}}, windows);
  EXPECT_TRUE(windows.empty());
}

TEST(ResidueProfile, TemplateFileNames) {
  struct Case {
    long number;
    std::string text;
  };
  for (const Case& c :
       std::vector<Case>{{0, "000"}, {7, "007"}, {42, "042"}, {123, "123"}, {1000, "1000"}, {1234, "1234"}}) {
    // Numbers are filled up to three digits, and longer ones stay whole.
    EXPECT_EQ(pad3(c.number), c.text);
  }
  ResidueProfile profile(5);
  profile.set_total_residue(100);
  // The suffix holds the first and the last position, 5 and 5 + 100 - 1 = 104.
  EXPECT_EQ(profile.get_suffix_filename(), "005_104");
  ResidueProfile late(1000);
  late.set_total_residue(1);
  EXPECT_EQ(late.get_suffix_filename(), "1000_1000");
  // Both ends are given here, so the profile's own position and length play no part.
  EXPECT_EQ(profile.extend_filename("m", 12, 1001), "m_012_1001");
}

// Six CA atoms on the axes at distance scale from the origin. Two such sets
// differ by a scaling only, so their RMSD after superposition is exactly the
// difference of their scales.
Pose octahedron(double scale) {
  return ca_pose({{scale, 0, 0}, {-scale, 0, 0}, {0, scale, 0}, {0, -scale, 0}, {0, 0, scale}, {0, 0, -scale}});
}

TEST(ResidueProfile, ReportBlockLayout) {
  FragmentCluster cluster;
  cluster.set_total_residue(69);
  cluster.set_poses(
      {{"m1", octahedron(1.0)}, {"m2", octahedron(1.5)}, {"m3", octahedron(0.5)}, {"model_far", octahedron(5.0)}});
  // Within 0.75, m1 reaches m2 and m3 at 0.5 each, while those two lie 1.0 apart, so m1 becomes
  // the centre. model_far is at least 3.5 from the others and forms a cluster of its own.
  cluster.do_clustering_using_kestrune(0.75f);

  std::ostringstream out;
  // This profile has no models registered; the counts in the density line come from the cluster.
  ResidueProfile(7).write_cluster_info(out, cluster);
  out << 12 << ' ' << 0.25 << '\n';
  EXPECT_EQ(out.str(),
            "clustering for residue: 7\n"
            "cluster     0  members     3\n"
            "  m1    0.000\n"
            "  m2    0.500\n"
            "  m3    0.500\n"
            "cluster     1  members     1\n"
            "  model_far    0.000\n"
            "cluster density for residue :     7 # clusters: 2 # models: 4\n"
            // The stream stays in fixed notation with three decimals.
            "12 0.250\n");
}

TEST(ResidueProfile, SelectedTemplatesWithTheirNativeRmsd) {
  FragmentCluster cluster;
  cluster.set_poses({{"a", octahedron(1.0)}, {"b", octahedron(1.2)}, {"c", octahedron(4.0)}});
  // The sizes 1.0 and 1.2 differ by 0.2 and share a cluster; 4.0 is at least 2.8 away and stays
  // alone.
  cluster.do_clustering_using_kestrune(0.5f);
  testing::internal::CaptureStdout();
  cluster.get_selected_templates(2, 1, 3, 1);
  testing::internal::GetCapturedStdout();

  // Only names with a measured value are listed; an unregistered name reads -1.
  ResidueProfile profile(4, "a", "FRAGMENT_RMSD", 1.23456f);
  profile.update(4, "c", "FRAGMENT_RMSD", 0.5f);
  std::ostringstream out;
  // Sets only the notation. The three decimals, 1.23456 as 1.235, come from the method, since a
  // stream starts with a precision of six.
  out << std::fixed;
  profile.write_selected_templates_native_RMSD(out, cluster);
  EXPECT_EQ(out.str(),
            "templates for residue positon: 4 3\n"
            "a  1.235\n"
            "c  0.500\n");
}

std::vector<std::string> pdb_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".pdb") names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResidueProfile, TemplatesAreWrittenUnlessTheirFragmentRmsdIsTooHigh) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    ResidueProfile profile(5, "far", "FRAGMENT_RMSD", 3.0f);
    profile.update(5, "near", "FRAGMENT_RMSD", 2.4f);
    profile.update(5, "plain", "AP_RDS", -1.0f);
    profile.set_total_residue(100);
    // Only far, at 3.0, is held back. The value of plain is absent and reads as 0, that of
    // unregistered reads as -1, and both are written: a missing value does not stop a template.
    profile.write_clustered_pose(
        {{"far", octahedron(1)}, {"near", octahedron(2)}, {"plain", octahedron(3)}, {"unregistered", octahedron(4)}});
    // Looking up the fragment RMSD entered the title for the plain model.
    if (!profile.is_model_exist("plain", "FRAGMENT_RMSD")) std::exit(2);
  });
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(pdb_files(dir.path()),
            (std::vector<std::string>{"near_005_104.pdb", "plain_005_104.pdb", "unregistered_005_104.pdb"}));
  Pose written;
  core::io::pdb::pose_from_pdb(written, (dir / "plain_005_104.pdb").string());
  ASSERT_EQ(written.total_residue(), 6u);
  // Residue 5 is the point at +scale on the z axis, so the 3 shows that the file holds the pose of
  // plain and not that of another model.
  EXPECT_EQ(written.residue(5).xyz(1), numeric::xyzVector(0, 0, 3));
}

TEST(ResidueProfile, ExtendedTemplateFilesAndNativeRmsdLines) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    const ResidueProfile profile(5);
    // The limit itself is out: 2.49 is written and 2.5 is not. NaN is dropped too, so the check
    // must ask whether the value is below the limit, not whether it is above. Without a value the
    // file is written.
    profile.write_clustered_pose("kept", octahedron(1), 3, 21, 2.49f);
    profile.write_clustered_pose("dropped", octahedron(1), 3, 21, 2.5f);
    profile.write_clustered_pose("nan", octahedron(1), 3, 21, std::numeric_limits<float>::quiet_NaN());
    profile.write_clustered_pose("always", octahedron(1), 3, 21);
  });
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(pdb_files(dir.path()), (std::vector<std::string>{"always_003_021.pdb", "kept_003_021.pdb"}));

  std::ostringstream out;
  out << std::fixed;
  // The ends are padded as in the template file names, so a line can be matched to its file.
  ResidueProfile(5).write_rmsd2native(out, "m", 3, 21, 1.23456f);
  EXPECT_EQ(out.str(), "m_003_021  1.235\n");
}

TEST(ResidueProfile, FailuresOfThePositionAreFatal) {
  TempDir dir;
  // A directory with the template's name makes opening that file for writing fail, whatever rights
  // the user has.
  std::filesystem::create_directory(dir / "m_005_104.pdb");
  struct Case {
    std::function<void()> body;
    std::string err;
  };
  const std::vector<Case> cases = {
      {[] {
         ResidueProfile profile(5, "m", "AP_RDS", -1.0f);
         profile.set_total_residue(100);
         profile.write_clustered_pose({});
       },
       "fatal: src/Residue 882 templates are not found for residue 5\n"},
      {[] {
         ResidueProfile profile(5, "m", "AP_RDS", -1.0f);
         profile.set_total_residue(100);
         profile.write_clustered_pose({{"m", octahedron(1)}});
       },
       "fatal: src/Residue 886 m_005_104.pdb: "},
      {[] {
         ResidueProfile profile(5);
         // Three fragments are fewer than the 4 asked for here.
         profile.set_selection_number(4, 10, 4);
         std::ofstream report("report.out");
         profile.do_clustering(1.0f, {{"a", octahedron(1)}, {"b", octahedron(1)}, {"c", octahedron(1)}}, report);
       },
       "fatal: src/Residue 606 # fragments for clustering is less than required.\n"},
  };
  for (const Case& c : cases) {
    const auto result = run_in_child(dir.path(), c.body);
    EXPECT_EQ(result.exit_status, 1);
    // Compared as a prefix, because the expected text of the second case stops after the file name
    // and leaves the reason open.
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
  }
  // A position that fails must leave nothing in the report, not even its header line.
  EXPECT_EQ(test_support::read_file(dir / "report.out"), "");
}

TEST(ResidueProfile, ClusteringWritesTheBlockAndTheTemplates) {
  TempDir dir;
  const auto result = run_in_child(dir.path(), [] {
    ResidueProfile profile(1, "a", "AP_RDS", -1.0f);
    profile.update(1, "b", "AP_RDS", -1.0f);
    profile.update(1, "c", "AP_RDS", -1.0f);
    profile.set_total_residue(8);
    profile.set_selection_mode(2, 2);
    profile.set_selection_number(2, 1, 2);
    const PoseMap models{{"a", octahedron(1.0)}, {"b", octahedron(1.2)}, {"c", octahedron(4.0)}};
    PoseMap windows;
    // The octahedra have six residues, so a window of 6 from position 1 takes each model whole.
    profile.get_standard_fragment_poses(6, models, windows);
    std::ofstream report("report.out");
    profile.do_clustering(0.5f, windows, report);
    // The widened windows are gone after the position's clustering.
    if (!profile.get_extended_selected_templates(windows).empty()) std::exit(2);
  });
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "  clustering fragments for residue     1\n"
            "  warning: templates are selected from 2 clusters.\n");
  EXPECT_EQ(test_support::read_file(dir / "report.out"),
            "clustering for residue: 1\n"
            "cluster     0  members     2\n"
            "  a    0.000\n"
            "  b    0.200\n"
            "cluster     1  members     1\n"
            "  c    0.000\n"
            "cluster density for residue :     1 # clusters: 2 # models: 3\n");
  // One template of each cluster is written: a, the centre of the first, and c. The 008 is 1 + 8 -
  // 1, from set_total_residue and not from the six residues in the pose.
  EXPECT_EQ(pdb_files(dir.path()), (std::vector<std::string>{"a_001_008.pdb", "c_001_008.pdb"}));
}

}  // namespace
