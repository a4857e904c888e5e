/*
 * Tests what follows clustering: taking cluster centres, reading back a selection and writing
 * windows as text blocks of residue lines. Small helices give clusters of known sizes, while
 * windows cut from a ubiquitin model give lines that can be checked against the whole chain. Calls
 * that end the process run in a child whose stderr, exit status and output file are examined. The
 * last test goes the whole way, from model files through profiles and a fragment manager to text,
 * then compares the torsions with mkdssp and rebuilds poses from the lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "fragments/KelvoraFragment.hh"
#include "road/FragmentCluster.hh"
#include "road/FragmentManager.hh"
#include "road/Residue.hh"
#include "startup/FileIO.hh"
#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/kabsch.hh"
#include "support/mkdssp.hh"
#include "support/test_support.hh"

namespace {

using core::conformation::Atom;
using core::conformation::Residue;
using core::pose::Pose;
using numeric::xyzVector;
using test_support::run_in_child;
using test_support::TempDir;
using Windows = std::map<std::string, Pose>;

Residue alanine(const xyzVector& ca) {
  // CA is the second atom here, which the centre pose test relies on when it reads xyz(2).
  return Residue("ALA", 'A', true,
                 {Atom("N", "N", {ca.x() - 1.2, ca.y() + 0.6, ca.z()}), Atom("CA", "C", ca),
                  Atom("C", "C", {ca.x() + 1.3, ca.y() + 0.5, ca.z()})},
                 {"A", 0, ' '});
}

// 9 CA atoms on a helix of the given radius, moved by a few hundredths of an
// Ångström that depend on variant: windows of one radius lie within 0.1 Å of
// each other, windows of radii 1.5 apart more than 1 Å.
Pose helix_window(double radius, unsigned variant) {
  Pose pose;
  for (unsigned i = 0; i < 9; ++i) {
    const double angle = i * 100.0 * std::numbers::pi / 180.0;
    // The wobble is at most 0.02 in x and in y and leaves z alone. Two variants therefore differ
    // by at most 0.04 per axis, about 0.057 Å per atom, well inside the clustering radius of 0.5.
    const double wobble = 0.02 * std::sin(variant * 7.0 + i * 1.3);
    pose.append_residue(alanine({radius * std::cos(angle) + wobble, radius * std::sin(angle) - wobble, 1.5 * i}));
  }
  return pose;
}

// Group k of sizes[k] windows, named "g<k>_<nnnn>", becomes cluster k at radius 0.5.
Windows helical_groups(const std::vector<std::size_t>& sizes) {
  Windows windows;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    for (std::size_t j = 0; j < sizes[k]; ++j) {
      std::ostringstream name;
      name << "g" << k << "_" << std::setw(4) << std::setfill('0') << j;
      // Groups start 100 variants apart, so groups of up to 100 windows share no variant number.
      windows[name.str()] = helix_window(2.3 + 1.5 * k, static_cast<unsigned>(k * 100 + j));
    }
  }
  return windows;
}

FragmentCluster clustered_groups(const std::vector<std::size_t>& sizes) {
  FragmentCluster cluster;
  cluster.set_poses(helical_groups(sizes));
  cluster.do_clustering_using_kestrune(0.5f);
  return cluster;
}

std::vector<std::string> keys(const Windows& windows) {
  std::vector<std::string> names;
  for (const auto& entry : windows) names.push_back(entry.first);
  return names;
}

TEST(FragmentClusterCentres, FirstClustersUpToTheSingletons) {
  struct Case {
    std::vector<std::size_t> sizes;
    unsigned long n;
    std::size_t centres;
    bool warns;
  };
  // Sizes 7, 3, 1, 1 give two centres for n = 4 as well as for n = 5, since clusters of one member
  // supply none. The warning depends on the number of clusters, singletons included: 5 is more
  // than 4 and warns, while 4 does not, although fewer than four centres come back.
  const std::vector<Case> cases = {
      {{7, 3, 1, 1}, 5, 2, true}, {{7, 3, 1, 1}, 4, 2, false}, {{7, 3, 1, 1}, 1, 1, false}, {{7, 3, 1, 1}, 0, 0, false},
      {{4, 3, 2}, 3, 3, false},   {{4, 3, 2}, 2, 2, false},    {{4, 3, 2}, 9, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + " over " + std::to_string(c.sizes.size()) + " clusters");
    FragmentCluster cluster = clustered_groups(c.sizes);
    const auto clusters = cluster.get_clusters_info();
    ASSERT_EQ(clusters.size(), c.sizes.size());
    testing::internal::CaptureStderr();
    const Windows centres = cluster.get_cluster_center_templates(c.n);
    const std::string err = testing::internal::GetCapturedStderr();

    std::vector<std::string> expected;
    // The first member listed for a cluster is its centre. The names are sorted because the
    // returned map is in name order, not in cluster order.
    for (std::size_t k = 0; k < c.centres; ++k) expected.push_back(clusters.at(static_cast<int>(k)).front());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys(centres), expected);
    if (c.warns) {
      EXPECT_TRUE(std::regex_match(err, std::regex("  warning: src/FragmentCluster [0-9]+ # of clusters: " +
                                                   std::to_string(c.sizes.size()) + "\n")))
          << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(FragmentClusterCentres, CentrePoseIsTheCentresWindow) {
  const Windows windows = helical_groups({3, 2});
  FragmentCluster cluster;
  cluster.set_poses(windows);
  cluster.do_clustering_using_kestrune(0.5f);
  for (const auto& [name, pose] : cluster.get_cluster_center_templates(2)) {
    const Pose& window = windows.at(name);
    ASSERT_EQ(pose.total_residue(), window.total_residue());
    for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
      // Atom 2 is the CA of alanine(). Exact equality is meant: the centre has to come back with
      // the coordinates it was given, not moved to a centroid or superposed.
      EXPECT_EQ(pose.residue(i).xyz(2).x(), window.residue(i).xyz(2).x());
      EXPECT_EQ(pose.residue(i).xyz(2).z(), window.residue(i).xyz(2).z());
    }
  }
}

TEST(FragmentClusterSizeTest, MoreThanNMembers) {
  struct Case {
    unsigned long cluster_number;
    unsigned long n;
    bool more;
  };
  // The comparison is strict: a cluster of 7 is more than 6 but not more than 7. The numbers 4 and
  // 99 have no cluster and count as empty, so even n = 0 gives false.
  const std::vector<Case> cases = {{0, 6, true}, {0, 7, false}, {1, 2, true},  {1, 3, false},
                                   {2, 0, true}, {2, 1, false}, {4, 0, false}, {99, 0, false}};
  FragmentCluster cluster = clustered_groups({7, 3, 1, 1});
  for (const Case& c : cases) {
    EXPECT_EQ(cluster.is_more_than(c.cluster_number, c.n), c.more) << "cluster " << c.cluster_number << ", n = " << c.n;
  }
  // Asking about a number without a cluster adds none: the report and the
  // division still see four clusters.
  EXPECT_EQ(cluster.get_clusters_info().size(), 4u);
}

TEST(FragmentClusterSelectionAccess, CopiesOfWhatSelectionPicked) {
  FragmentCluster cluster = clustered_groups({5, 3});
  // Without arguments the call returns what the last selection stored, and nothing has been
  // selected yet.
  EXPECT_TRUE(cluster.get_selected_templates().empty());
  EXPECT_TRUE(cluster.get_selected_templates_id().empty());

  const Windows picked = cluster.get_selected_templates(2, 2, 4, 2);
  EXPECT_EQ(keys(cluster.get_selected_templates()), keys(picked));
  // The ids keep the order of picking, which the map sorted by name would lose. Two templates come
  // from each cluster, so positions 0 and 1 belong to cluster 0 and positions 2 and 3 to cluster
  // 1.
  const std::vector<std::string> ids = cluster.get_selected_templates_id();
  ASSERT_EQ(ids.size(), 4u);
  // Nearest first, cluster by cluster: each cluster's centre leads its share.
  const auto clusters = cluster.get_clusters_info();
  EXPECT_EQ(ids[0], clusters.at(0).front());
  EXPECT_EQ(ids[2], clusters.at(1).front());
}

TEST(FragmentManagerFileName, NamedAfterTheWindow) {
  for (const unsigned long window : {9ul, 17ul, 3ul, 125ul}) {
    EXPECT_EQ(FragmentManager(window, 100, ClusteringSettings{}).get_fragment_filename(),
              "fragments.frag" + std::to_string(window));
  }
}

// The first model of ubiquitin's NMR ensemble: 69 residues with N, CA, C, O.
const Pose& ubiquitin() {
  // A static local is filled on the first call, so the file is parsed once and the returned
  // reference stays valid for later tests.
  static const Pose model = [] {
    Pose pose;
    core::io::pdb::pose_from_pdb(pose, (test_support::data_set("ubq_nmr_398") / "models" / "1D3Z_m0001.pdb").string());
    return pose;
  }();
  return model;
}

// A FragmentCluster over the given windows, fragments of fragment_size
// residues, of a chain of total_residue residues.
FragmentCluster writer(const Windows& windows, unsigned long total_residue) {
  FragmentCluster cluster;
  // The windows set here fix the length of a written fragment, nine residues in these tests; the
  // poses passed for writing may be one residue longer on each side. Writing does not need the
  // windows to be clustered.
  cluster.set_total_residue(total_residue);
  cluster.set_poses(windows);
  return cluster;
}

std::string fixed3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%9.3f", value);
  return text;
}

// One residue line as its columns fix it: the model residue it names, its
// letters and torsions, each checked against the whole model.
void expect_residue_line(const std::string& line, const std::string& id, const std::string& chain, unsigned long number,
                         const Pose& model) {
  // The widths add up to 44: 5 for the id, 2 for the chain, 6 for the residue number, 2 for the
  // amino acid, 2 for the secondary structure and 9 for each of three torsions. A failed assertion
  // leaves just this helper, and the calling test goes on.
  ASSERT_EQ(line.size(), 44u) << line;
  // The id is aligned to the right, so it can have at most five characters; a longer one would
  // make the unsigned fill count wrap.
  EXPECT_EQ(line.substr(0, 5), std::string(5 - id.size(), ' ') + id);
  EXPECT_EQ(line.substr(5, 2), std::string(2 - chain.size(), ' ') + chain);
  EXPECT_EQ(line.substr(7, 6), (std::ostringstream() << std::setw(6) << number).str());
  // The sequence string counts from 0, whereas the pose's residue functions count from 1.
  EXPECT_EQ(line.substr(13, 2), std::string(" ") + model.sequence()[number - 1]);
  EXPECT_EQ(line.substr(15, 2), std::string(" ") + model.secstruct(number));
  EXPECT_EQ(line.substr(17, 9), fixed3(model.phi(number))) << line;
  EXPECT_EQ(line.substr(26, 9), fixed3(model.psi(number))) << line;
  EXPECT_EQ(line.substr(35, 9), fixed3(model.omega(number))) << line;
}

TEST(FragmentFileBlock, WhichResiduesAreWrittenAndTheirNumbers) {
  // Windows of 9 residues of a 69-residue chain, plain or widened by one
  // residue on each side (two on one side at a chain end).
  struct Case {
    const char* what;
    unsigned long position;
    unsigned long cut_first;
    unsigned long cut_last;
  };
  const std::vector<Case> cases = {
      {"plain window at 5", 5, 5, 13},
      {"extended window inside the chain", 5, 4, 14},
      {"extended window at position 1", 1, 1, 11},
      {"extended window ending at the last residue", 61, 59, 69},
      {"plain window at 1", 1, 1, 9},
      {"plain window ending at the last residue", 61, 61, 69},
  };
  const Pose& model = ubiquitin();
  ASSERT_EQ(model.total_residue(), 69u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pose window(model, c.cut_first, c.cut_last);
    // The reference window has nine residues whatever is handed over for writing. From a cut of
    // eleven, the writer has to find the nine that begin at the position: residues 2 to 10 of the
    // cut 4 to 14, but 1 to 9 of the cut 1 to 11.
    const Pose plain(model, c.position, c.position + 8);
    // The cluster is sized by the plain windows, as the road's is.
    const FragmentCluster cluster = writer({{"1D3Z_m0001", plain}}, 69);
    std::ostringstream out;
    cluster.write_fragments(out, {{"1D3Z_m0001", window}, {"2K39_a0002", window}}, c.position);

    const auto lines = test_support::split_lines(out.str());
    // Two header lines, then nine residue lines and an empty one for each of the two fragments.
    ASSERT_EQ(lines.size(), 2u + 2u * 10u) << out.str();
    EXPECT_EQ(lines[1], "");
    for (std::size_t fragment = 0; fragment < 2; ++fragment) {
      for (std::size_t k = 0; k < 9; ++k) {
        const std::string& line = lines[2 + fragment * 10 + k];
        // Inside a plain window the first residue has no phi and the last no
        // psi or omega of their own: they read as 0.
        const unsigned long number = c.position + k;
        const bool own_torsions = c.cut_first == c.position ? k > 0 && k < 8 : true;
        // Residues 1 and 69 are compared in full even in a plain window: at the ends of the chain
        // the whole model lacks the same neighbour, so its missing torsions agree with those of
        // the window.
        if (own_torsions || number == 1 || number == 69) {
          expect_residue_line(line, fragment == 0 ? "1D3Z" : "2K39", fragment == 0 ? "m" : "a", number, model);
        } else {
          EXPECT_EQ(line.substr(7, 6), (std::ostringstream() << std::setw(6) << number).str());
        }
      }
      EXPECT_EQ(lines[2 + fragment * 10 + 9], "");
    }
  }
}

TEST(FragmentFileBlock, HeaderAndChainColumn) {
  const Pose window(ubiquitin(), 12, 20);
  Windows fragments;
  for (int k = 0; k < 200; ++k) fragments["m" + std::to_string(1000 + k)] = window;
  std::ostringstream out;
  writer(fragments, 69).write_fragments(out, fragments, 12);
  const auto lines = test_support::split_lines(out.str());
  EXPECT_EQ(lines[0], " position:           12 neighbors:          200");
  EXPECT_EQ(lines.size(), 2u + 200u * 10u);
  // A name of exactly five characters has no chain: two blanks.
  EXPECT_EQ(lines[2].substr(0, 7), " m100  ");

  // Without fragments the header alone, with no neighbours.
  std::ostringstream empty;
  writer(fragments, 69).write_fragments(empty, {}, 7);
  EXPECT_EQ(empty.str(), " position:            7 neighbors:            0\n\n");
}

TEST(FragmentFileBlock, FragmentsThatDoNotFitTheWindowWriteNothing) {
  const Pose& model = ubiquitin();
  const FragmentCluster cluster = writer({{"1D3Z_m0001", Pose(model, 5, 13)}}, 69);
  struct Case {
    const char* what;
    Windows fragments;
    std::string message;
  };
  // Residues 5 to 14 make ten, which is neither 9 nor 11. In the second case 4 to 14 makes a valid
  // eleven, but 4 to 13 makes ten, and the fragments of a block must agree in length.
  const std::vector<Case> cases = {
      {"a window of 10 residues",
       {{"1D3Z_m0001", Pose(model, 5, 14)}},
       " fragment 1D3Z_m0001 has 10 residues; the window has 9 (11 with one residue on each side)."},
      {"a later window shorter than the first",
       {{"1D3Z_m0001", Pose(model, 4, 14)}, {"1D3Z_m0002", Pose(model, 4, 13)}},
       " fragment 1D3Z_m0002 has 10 residues, fragment 1D3Z_m0001 11."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    try {
      cluster.write_fragments(out, c.fragments, 5);
      ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // The stream must be empty even when the first fragment was acceptable, so lengths have to be
    // checked before the header is written.
    EXPECT_EQ(out.str(), "");
  }
}

TEST(FragmentFileBlock, FragmentsThatCannotBeWrittenEndTheProcess) {
  struct Case {
    const char* what;
    std::string name;
    Pose pose;
    unsigned long first;
    unsigned long last;
  };
  const Pose window(ubiquitin(), 4, 14);
  // The window has 11 residues numbered from 1, so a range ending at 12 passes its end and one
  // starting at 0 begins before it. The range 2 to 10 of the second case is itself valid, which
  // leaves the short name as the reason; a name of five characters is accepted in the header test.
  const std::vector<Case> cases = {
      {"an empty pose", "1D3Z_m0001", Pose(), 1, 9},
      {"a name of four characters", "1D3Z", window, 2, 10},
      {"residues past the pose's end", "1D3Z_m0001", window, 3, 12},
      {"residue 0", "1D3Z_m0001", window, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto result = run_in_child(dir.path(), [&c] {
      // The child works in the temporary directory, so this relative name is the file read back
      // below. It is expected to exist but to be empty.
      std::ofstream out("block.frag");
      writer({{c.name, c.pose}}, 69).write_fragment(c.name, c.pose, out, 5, c.first, c.last);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(
        std::regex_match(result.err, std::regex("fatal: FILE: src/FragmentCluster LINE: [0-9]+ unknown error.\n")))
        << result.err;
    EXPECT_EQ(test_support::read_file(dir / "block.frag"), "");
  }
}

// A profile of position 5 of ubiquitin with two registered models and their
// windows cut, and the position clustered.
struct ClusteredPosition {
  ResidueProfile profile{5};
  FragmentCluster cluster;
  Windows windows;

  explicit ClusteredPosition(bool cut_windows) {
    const Windows models{{"1D3Z_m0001", ubiquitin()}, {"1D3Z_m0002", ubiquitin()}};
    for (const auto& entry : models) profile.update(5, entry.first, "AP_RDS", -1.0f);
    profile.set_total_residue(69);
    // Either way the windows are filled with poses for the clustering. The difference lies in the
    // profile: cut through it, it also has the extended windows that writing needs; cut here
    // directly, it has none.
    if (cut_windows) {
      profile.get_standard_fragment_poses(9, models, windows);
    } else {
      for (const auto& [name, model] : models) windows[name] = Pose(model, 5, 13);
    }
    cluster.set_total_residue(69);
    cluster.set_poses(windows);
    cluster.do_clustering_using_kestrune(1.0f);
  }
};

TEST(FragmentFileProfileBlock, ExtendedWindowsOfTheSelectedTemplates) {
  ClusteredPosition position(true);
  // Mode 2 takes the nearest first, so the one template asked for is the centre of the cluster.
  const Windows selected = position.cluster.get_selected_templates(2, 1, 1, 1);
  ASSERT_EQ(selected.size(), 1u);
  std::ostringstream out;
  position.profile.write_clustered_templates(out, position.cluster, selected);
  const auto lines = test_support::split_lines(out.str());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], " position:            5 neighbors:            1");
  // The extended window gives every written residue its own torsions.
  for (std::size_t k = 0; k < 9; ++k) expect_residue_line(lines[2 + k], "1D3Z", "m", 5 + k, ubiquitin());
}

TEST(FragmentFileProfileBlock, NoTemplateOrNoExtendedWindowEndsTheProcess) {
  struct Case {
    const char* what;
    bool cut_windows;
    bool select;
    std::string err;
  };
  // Both cases must end with the same message and leave an empty file, one because the selection
  // is empty and one because the profile has no window for the selected names. The text is
  // compared literally, its number included, unlike the patterns used for other messages.
  const std::vector<Case> cases = {
      {"no selected template", true, false, "fatal: src/Residue 907 templates are not found for residue. 5\n"},
      {"no extended window", false, true, "fatal: src/Residue 907 templates are not found for residue. 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto result = run_in_child(dir.path(), [&c] {
      ClusteredPosition position(c.cut_windows);
      const Windows selected = c.select ? position.cluster.get_selected_templates(2, 1, 2, 1) : Windows{};
      std::ofstream out("block.frag");
      position.profile.write_clustered_templates(out, position.cluster, selected);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(test_support::read_file(dir / "block.frag"), "");
  }
}

// The blocks of a fragment file, read by the file's layout: a header line,
// an empty line, then fragments of residue lines, each ended by an empty line.
struct Block {
  unsigned long position = 0;
  std::vector<std::vector<std::string>> fragments;
};

std::vector<Block> read_blocks(const std::string& text) {
  std::vector<Block> blocks;
  const auto lines = test_support::split_lines(text);
  // The index moves inside the body, by the header and then by each fragment. If a header cannot
  // be parsed, the neighbour count stays 0 and the index still advances by two, so the loop ends.
  // EXPECT is used because ASSERT cannot return from a function with a result.
  for (std::size_t k = 0; k < lines.size();) {
    unsigned long position = 0, neighbours = 0;
    EXPECT_EQ(std::sscanf(lines[k].c_str(), " position: %lu neighbors: %lu", &position, &neighbours), 2) << lines[k];
    EXPECT_EQ(lines[k + 1], "");
    k += 2;
    Block block{position, {}};
    for (unsigned long f = 0; f < neighbours; ++f) {
      std::vector<std::string> fragment;
      while (k < lines.size() && !lines[k].empty()) fragment.push_back(lines[k++]);
      // Steps over the empty line that closes the fragment, so the next one starts at its first
      // residue line.
      ++k;
      block.fragments.push_back(fragment);
    }
    blocks.push_back(block);
  }
  return blocks;
}

double column(const std::string& line, std::size_t first, std::size_t width) {
  return std::stod(line.substr(first, width));
}

double angle_difference(double a, double b) {
  // Torsions wrap at 180: for 179.9 and -179.9 the plain difference is 359.8, and the result is
  // 0.2.
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

double quantile(const std::vector<double>& sorted, double q) {
  // Takes the nearest rank without interpolating. With five values, q = 0.5 gives index 2 and q =
  // 0.25 gives 1.5, cut to index 1. The vector must be sorted and not empty.
  return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)];
}

// Every window of every model written as a fragment file (each cluster gives
// all its members when every model is required, in proportion with one
// cluster at least), compared with mkdssp's torsions of every fourth model
// (it prints one decimal), and read back through KelvoraFragment.
TEST(FragmentLibraryOnRealModels, TorsionsAreDsspsAndReadBackPosesFitTheirWindows) {
  for (const std::string set : {"ubq_nmr_398", "ctf_decoys_629"}) {
    SCOPED_TRACE(set);
    TempDir dir;
    const std::vector<std::filesystem::path> files = test_support::model_files(set);
    // The stream is a temporary, destroyed at the end of this statement, so the list is flushed
    // and closed before read_poses opens it.
    std::ofstream(dir / "models.txt") << [&files] {
      std::string list;
      for (const auto& file : files) list += file.string() + "\n";
      return list;
    }();
    // In model name order, which is the order of the fragments in a block.
    std::map<std::string, std::filesystem::path> by_name;
    for (const auto& file : files) by_name[file.stem().string()] = file;

    PoseMap models;
    std::vector<ResidueProfile> profiles;
    ClusteringSettings settings;
    settings.set_selection_mode(1, 1);
    // Requiring as many templates as there are models makes each share the full cluster size: a
    // cluster of 7 out of 20 gets 20 * 7 / 20 = 7. Picks are random, yet taking whole clusters
    // leaves nothing to chance.
    settings.set_selection_number(files.size(), 1, 0);
    settings.cluster_radius = 1.0f;
    std::ostringstream library;
    testing::internal::CaptureStdout();
    // Fills both the models and one profile per residue. It has to come before the manager is
    // made, as that takes the chain length from the number of profiles.
    FileIO().read_poses(dir / "models.txt", models, profiles);
    FragmentManager manager(9, profiles.size(), settings);
    manager.write_fragment_library(profiles, models, library);
    testing::internal::GetCapturedStdout();

    const std::vector<Block> blocks = read_blocks(library.str());
    const std::size_t residues = profiles.size();
    // A chain of 69 residues has 69 - 8 = 61 positions at which a window of nine can start.
    ASSERT_EQ(blocks.size(), residues - 8);

    std::vector<std::filesystem::path> compared;
    for (std::size_t k = 0; k < files.size(); k += 4) compared.push_back(files[k]);
    std::map<std::filesystem::path, std::vector<test_support::ReferenceResidue>> dssp;
    {
      TempDir work;
      auto references = test_support::run_mkdssp(compared, work.path());
      for (std::size_t k = 0; k < compared.size(); ++k) dssp[compared[k]] = std::move(references[k]);
    }

    std::size_t torsions_compared = 0;
    double largest_difference = 0.0;
    std::vector<double> rmsds;
    std::map<std::filesystem::path, std::vector<test_support::Point>> source_cas;
    for (const Block& block : blocks) {
      ASSERT_EQ(block.fragments.size(), by_name.size());
      // This iterator moves along with the fragment index. Both follow name order, and the id
      // check below notices a shift between models with different ids.
      auto model = by_name.begin();
      for (std::size_t f = 0; f < block.fragments.size(); ++f, ++model) {
        const std::vector<std::string>& lines = block.fragments[f];
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[0].substr(0, 5), " " + model->first.substr(0, 4));

        // The written torsions are mkdssp's wherever both define them.
        const auto found = dssp.find(model->second);
        if (found != dssp.end()) {
          ASSERT_EQ(found->second.size(), residues);
          for (std::size_t k = 0; k < 9; ++k) {
            const std::size_t residue = block.position + k;
            ASSERT_EQ(column(lines[k], 7, 6), static_cast<double>(residue));
            const test_support::ReferenceResidue& reference = found->second[residue - 1];
            for (const auto& [ours, theirs] : {std::pair{column(lines[k], 17, 9), reference.phi},
                                               std::pair{column(lines[k], 26, 9), reference.psi}}) {
              // mkdssp prints 360.0 for a torsion it cannot define, as at the ends of the chain,
              // so there is nothing to compare.
              if (theirs == 360.0) continue;
              largest_difference = std::max(largest_difference, angle_difference(ours, theirs));
              ++torsions_compared;
            }
          }
        }

        // Read back: the pose has the torsions of its lines and the shape of
        // the window it was written from.
        KelvoraFragment fragment(static_cast<int>(block.position), lines[0], 9, false, "", static_cast<int>(f));
        for (std::size_t k = 1; k < lines.size(); ++k) fragment.parse_line(lines[k]);
        const Pose& pose = fragment.pose();
        ASSERT_EQ(pose.total_residue(), 9u);
        for (std::size_t i = 1; i <= 9; ++i) {
          const std::string& line = lines[i - 1];
          ASSERT_LT(angle_difference(pose.phi(i), static_cast<float>(column(line, 17, 9))), 1e-4) << line;
          ASSERT_LT(angle_difference(pose.psi(i), static_cast<float>(column(line, 26, 9))), 1e-4) << line;
          ASSERT_LT(angle_difference(pose.omega(i), static_cast<float>(column(line, 35, 9))), 1e-4) << line;
        }
        auto& cas = source_cas[model->second];
        // A model turns up in each block, so its CA atoms are read from the file once and kept.
        if (cas.empty()) cas = test_support::read_ca(model->second);
        // Positions count from 1 and the end is exclusive: position 5 takes the indices 4 to 12,
        // which are residues 5 to 13.
        std::vector<test_support::Point> window(cas.begin() + static_cast<long>(block.position) - 1,
                                                cas.begin() + static_cast<long>(block.position) + 8);
        std::vector<test_support::Point> built;
        for (std::size_t i = 1; i <= 9; ++i) {
          const auto& ca = pose.residue(i).xyz(pose.residue(i).atom_index("CA"));
          built.push_back({ca.x(), ca.y(), ca.z()});
        }
        rmsds.push_back(test_support::kabsch_rmsd(window, built));
      }
    }
    // Guards against a comparison that skips nearly everything. A window has 18 phi and psi
    // values, and in an unbroken chain just the first phi and the last psi are undefined. With 61
    // windows that leaves 1096 comparisons per model, above the 61 * 17 = 1037 asked for.
    EXPECT_GT(torsions_compared, compared.size() * blocks.size() * 17);
    // The reference is rounded to one decimal, which alone accounts for up to 0.05 degrees.
    EXPECT_LE(largest_difference, 0.1);

    std::sort(rmsds.begin(), rmsds.end());
    std::cout << set << ": " << rmsds.size() << " fragments, CA-RMSD to the source window min " << rmsds.front()
              << ", quartiles " << quantile(rmsds, 0.25) << " " << quantile(rmsds, 0.5) << " " << quantile(rmsds, 0.75)
              << ", max " << rmsds.back() << "; " << torsions_compared
              << " torsions against mkdssp, largest difference " << largest_difference << std::endl;
    // The lines carry torsions but no bond lengths or angles, so a rebuilt window cannot match its
    // source exactly. The limit is on the median; the smallest and largest values are printed but
    // not tested.
    EXPECT_LT(quantile(rmsds, 0.5), 0.5);
  }
}

}  // namespace
