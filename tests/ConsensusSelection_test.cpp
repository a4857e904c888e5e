// The consensus selection and the warning before an equal division that
// cannot work: the selection on small made-up positions (a wrong majority, no
// dominant cluster), the targets on the 1CTF decoys and on a ubiquitin set
// whose majority agrees on a wrong N-terminal conformation, each measured by
// the run's own assessment; the equal division's outcome against the
// division itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "road/ConsensusSelection.hh"
#include "road/EqualShares.hh"
#include "road/FragmentCluster.hh"
#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/tables.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::split_lines;
using test_support::TempDir;

// ---- Made-up positions: windows of 9 atoms, each a noisy, randomly rotated
// copy of one conformation.

using Window = std::vector<float>;

Window conformation(unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0.0, 2.2);
  Window xyz;
  double p[3] = {0, 0, 0};
  for (int atom = 0; atom < 9; ++atom) {
    for (double& c : p) c += step(random);
    for (const double c : p) xyz.push_back(static_cast<float>(c));
  }
  return xyz;
}

Window noisy_copy(const Window& base, double noise, std::mt19937& random) {
  std::normal_distribution<double> jitter(0.0, noise);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  const double a = angle(random), b = angle(random);
  Window xyz(base.size());
  for (std::size_t k = 0; k < base.size(); k += 3) {
    const double x = base[k] + jitter(random), y = base[k + 1] + jitter(random), z = base[k + 2] + jitter(random);
    // A rotation about z, then about x.
    const double x1 = std::cos(a) * x - std::sin(a) * y, y1 = std::sin(a) * x + std::cos(a) * y;
    xyz[k] = static_cast<float>(x1);
    xyz[k + 1] = static_cast<float>(std::cos(b) * y1 - std::sin(b) * z);
    xyz[k + 2] = static_cast<float>(std::sin(b) * y1 + std::cos(b) * z);
  }
  float centre[3] = {0, 0, 0};
  for (std::size_t k = 0; k < xyz.size(); ++k) centre[k % 3] += xyz[k] / 9.0f;
  for (std::size_t k = 0; k < xyz.size(); ++k) xyz[k] -= centre[k % 3];
  return xyz;
}

struct MadeUpPosition {
  std::vector<Window> windows;
  std::vector<std::vector<std::size_t>> clusters;

  // sizes[c] noisy copies of conformation c, cluster c holding them.
  MadeUpPosition(const std::vector<std::size_t>& sizes, double noise) {
    std::mt19937 random(11);
    for (std::size_t c = 0; c < sizes.size(); ++c) {
      const Window base = conformation(static_cast<unsigned>(100 + c));
      std::vector<std::size_t>& cluster = clusters.emplace_back();
      for (std::size_t k = 0; k < sizes[c]; ++k) {
        cluster.push_back(windows.size());
        windows.push_back(noisy_copy(base, noise, random));
      }
    }
  }

  std::vector<std::size_t> select(std::size_t templates, std::size_t least_clusters = 10) const {
    std::vector<const float*> starts;
    for (const Window& w : windows) starts.push_back(w.data());
    ConsensusRequest request;
    request.windows = starts;
    request.nb_atoms = 9;
    request.clusters = &clusters;
    request.templates = templates;
    request.radius = 1.0f;
    request.least_clusters = least_clusters;
    return select_by_consensus(request);
  }
  std::size_t cluster_of(std::size_t window) const {
    for (std::size_t c = 0; c < clusters.size(); ++c)
      if (std::find(clusters[c].begin(), clusters[c].end(), window) != clusters[c].end()) return c;
    return clusters.size();
  }
};

std::size_t distinct(const std::vector<std::size_t>& picks) { return std::set(picks.begin(), picks.end()).size(); }

TEST(ConsensusSelection, AMinorityConformationKeepsTheShareOfADivisionBySize) {
  // 14 windows agree on one conformation, 6 on another: the 6 are a mode and
  // keep round(10 * 6 / 20) = 3 of 10 templates, the majority the rest.
  const MadeUpPosition position({14, 6}, 0.2);
  const std::vector<std::size_t> picks = position.select(10);
  ASSERT_EQ(picks.size(), 10u);
  EXPECT_EQ(distinct(picks), 10u);
  std::map<std::size_t, std::size_t> per_cluster;
  for (const std::size_t w : picks) ++per_cluster[position.cluster_of(w)];
  EXPECT_EQ(per_cluster[1], 3u);
  EXPECT_EQ(per_cluster[0], 7u);
  EXPECT_EQ(position.select(10), picks) << "no random numbers are drawn";

  // A cluster under a tenth of the windows is no mode: the consensus takes all.
  const MadeUpPosition small_minority({30, 2}, 0.2);
  for (const std::size_t w : small_minority.select(10)) EXPECT_EQ(small_minority.cluster_of(w), 0u);
}

TEST(ConsensusSelection, WithoutADominantClusterTheFirstClustersEachGiveTheirShare) {
  // A cluster of four and 19 of three windows (none of them a mode, each under
  // a tenth of the windows): the first holds fewer than a quarter of the 20
  // templates, so clusters 2 to 10 give round(20 * 3 / 31) = 2 each (31
  // windows in the first ten clusters), the consensus of the first the rest.
  std::vector<std::size_t> sizes(20, 3);
  sizes.front() = 4;
  const MadeUpPosition position(sizes, 0.2);
  const std::vector<std::size_t> picks = position.select(20);
  ASSERT_EQ(picks.size(), 20u);
  EXPECT_EQ(distinct(picks), 20u);
  std::map<std::size_t, std::size_t> per_cluster;
  for (const std::size_t w : picks) ++per_cluster[position.cluster_of(w)];
  for (std::size_t c = 1; c < 10; ++c) EXPECT_EQ(per_cluster[c], 2u) << c;
  EXPECT_EQ(per_cluster[0], 2u);
  // With least_clusters 4 only clusters 2 to 4 are asked, and with fewer
  // members than templates in the first four they give all of theirs.
  std::map<std::size_t, std::size_t> fewer;
  for (const std::size_t w : position.select(20, 4)) ++fewer[position.cluster_of(w)];
  EXPECT_EQ(fewer[1] + fewer[2] + fewer[3], 9u);
  EXPECT_EQ(fewer[0], 4u);
}

TEST(ConsensusSelection, MoreTemplatesThanWindowsTakesEveryWindowOnceAndNoneTakesNothing) {
  const MadeUpPosition position({5, 3, 1}, 0.3);
  EXPECT_EQ(distinct(position.select(50)), 9u);
  EXPECT_EQ(position.select(50).size(), 9u);
  EXPECT_TRUE(position.select(0).empty());
}

// ---- The targets, measured by the run's own assessment.

std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

std::set<std::string> positions_of(const std::string& list) {
  std::set<std::string> positions;
  if (list == "none") return positions;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    positions.insert(list.substr(start, end - start));
    start = end + 1;
  }
  return positions;
}

// The positions whose templates hold one within 1 A, from the table's rows.
std::set<std::string> covered_positions(const fs::path& table) {
  std::set<std::string> covered;
  for (const test_support::TableRow& row : test_support::read_table(table))
    if (row.at("covered_1.0") == "1") covered.insert(row.at("position"));
  return covered;
}

std::map<std::string, std::string> assessed_run(const fs::path& dir, const std::string& name, const fs::path& native,
                                                std::vector<std::string> options) {
  std::vector<std::string> arguments = {
      "-r", flags(), "--path_to_models", "models.txt", "--path_to_native", native.string(), "--output_dir", name};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const RunResult result = test_support::run(test_support::executable(), arguments, dir);
  EXPECT_EQ(result.exit_status, 0) << name << ": " << result.err;
  auto head = test_support::header_block(dir / name / "assessment.tsv");
  head["covered"] = "";
  for (const std::string& position : covered_positions(dir / name / "assessment.tsv"))
    head["covered"] += position + ",";
  return head;
}

double value(const std::map<std::string, std::string>& head, const std::string& key) { return std::stod(head.at(key)); }

TEST(ConsensusTargets, OnTheDecoysNearlyTheBestPossibleWithEveryPositionTheDefaultsCoverCovered) {
  const TempDir dir;
  std::string list;
  for (const fs::path& file : test_support::model_files("ctf_decoys_629")) list += file.string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  const fs::path native = test_support::data_set("ctf_decoys_629") / "native_1ctf.pdb";
  for (const char* templates : {"200", "50"}) {
    const auto consensus = assessed_run(dir.path(), std::string("consensus_") + templates, native,
                                        {"--number_of_fragment", templates, "--selection", "consensus"});
    EXPECT_GE(value(consensus, "precision_1.0"), 0.95 * value(consensus, "best_possible_1.0")) << templates;
    EXPECT_EQ(consensus.at("coverage_1.0"), "1.0000") << templates;
    EXPECT_EQ(consensus.at("lost_positions_1.0"), "none") << templates;
    for (const char* mode : {"1", "2"}) {
      const auto defaults =
          assessed_run(dir.path(), std::string("default_") + templates + "_" + mode, native,
                       {"--number_of_fragment", templates, "--cluster_selection_mode", mode, "--seed", "1"});
      EXPECT_GT(value(consensus, "precision_1.0"), value(defaults, "precision_1.0")) << templates << " " << mode;
      for (const std::string& position : positions_of(defaults.at("covered")))
        EXPECT_NE(consensus.at("covered").find(position), std::string::npos) << templates << " " << position;
    }
  }
}

TEST(ConsensusTargets, WhereMostModelsAgreeOnAWrongConformationTheMinorityKeepsItsShare) {
  // 30 models of three NMR ensembles that agree on an N-terminal
  // conformation 1.3 A or more from the crystal structure, and 10 of a fourth
  // that is within 1 A of it there; elsewhere all of them agree with it.
  const TempDir dir;
  std::string list;
  const fs::path models = test_support::data_set("ubq_nmr_398") / "models";
  for (const std::string& name :
       split_lines(read_file(test_support::source_dir() / "tests/fixtures/assessment/ubq_wrong_majority.txt")))
    list += (models / name).string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  const fs::path native = test_support::data_set("ubq_xray_46") / "models" / "xray_f000.pdb";
  for (const char* templates : {"20", "10"}) {
    const auto consensus = assessed_run(dir.path(), std::string("consensus_") + templates, native,
                                        {"--number_of_fragment", templates, "--selection", "consensus"});
    for (const std::vector<std::string>& defaults :
         {std::vector<std::string>{"--cluster_selection_mode", "2"},
          std::vector<std::string>{"--cluster_selection_mode", "1", "--seed", "1"},
          std::vector<std::string>{"--cluster_selection_mode", "1", "--seed", "2"}}) {
      std::vector<std::string> options = {"--number_of_fragment", templates};
      options.insert(options.end(), defaults.begin(), defaults.end());
      const auto other = assessed_run(
          dir.path(), "default_" + std::string(templates) + "_" + defaults[1] + "_" + defaults.back(), native, options);
      EXPECT_GE(value(consensus, "precision_1.0"), value(other, "precision_1.0")) << templates;
      EXPECT_GE(value(consensus, "coverage_1.0"), value(other, "coverage_1.0")) << templates;
    }
  }
}

// ---- The equal division's outcome, and the warning before it fails.

FragmentCluster clusters_of_sizes(const std::vector<std::size_t>& sizes) {
  PositionClusters clustered;
  std::size_t window = 0;
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    std::vector<std::string>& members = clustered.clusters[static_cast<int>(c)];
    for (std::size_t k = 0; k < sizes[c]; ++k) {
      members.push_back("m" + std::to_string(window++));
      clustered.distance2center[members.back()] = 0.1f * static_cast<float>(k);
    }
  }
  return FragmentCluster(std::move(clustered));
}

TEST(EqualShares, TheOutcomeIsTheEqualDivisionsOwn) {
  struct Case {
    std::vector<std::size_t> sizes;
    unsigned long templates;
    unsigned long share;
  };
  std::vector<Case> cases = {{{300}, 200, 10},
                             {{12, 5, 3, 2, 1}, 22, 10},
                             {{12, 5, 3, 2, 1}, 23, 10},
                             {{4, 4, 3, 1, 1, 1}, 9, 10},
                             {{4, 4, 3, 1, 1, 1}, 13, 1},
                             {{4, 4, 3, 1, 1, 1}, 14, 1},
                             {{3, 3}, 10, 10},
                             {{11, 2}, 13, 10},
                             {{11, 2}, 14, 10}};
  std::mt19937 random(5);
  for (int k = 0; k < 30; ++k) {
    std::vector<std::size_t> sizes;
    for (std::size_t size = 1 + random() % 30; size > 0 && sizes.size() < 12; size = random() % (size + 1))
      sizes.push_back(size);
    cases.push_back({sizes, 1 + random() % 60, random() % 12});
  }
  const TempDir dir;
  for (const Case& c : cases) {
    const RunResult division = test_support::run_in_child(dir.path(), [&c] {
      FragmentCluster cluster = clusters_of_sizes(c.sizes);
      std::vector<int> counts;
      cluster.divide_equally(counts, c.templates, c.share);
    });
    const bool succeeds = equal_division_succeeds(c.sizes, c.templates, c.share);
    EXPECT_EQ(division.exit_status == 0, succeeds) << c.templates << " templates, share " << c.share;
    const auto working = working_fragment_per_cluster(c.sizes, c.templates, c.share);
    EXPECT_EQ(working.has_value(), !succeeds);
    if (working && *working > 0) {
      EXPECT_TRUE(equal_division_succeeds(c.sizes, c.templates, *working));
    }
  }
}

TEST(EqualShares, ARunThatCannotShareItsTemplatesOutIsWarnedWithAShareThatCan) {
  const TempDir dir;
  std::string list;
  for (const fs::path& file : test_support::model_files("ctf_decoys_629")) list += file.string() + "\n";
  test_support::write_file(dir / "models.txt", list);
  const RunResult result = test_support::run(
      test_support::executable(), {"-r", flags(), "--path_to_models", "models.txt", "--proportion", "2"}, dir.path());
  EXPECT_EQ(result.exit_status, 1);
  const std::vector<std::string> lines = split_lines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0],
            "warning: --fragment_per_cluster 10 cannot share the 200 templates of --number_of_fragment out equally "
            "among the 601 clusters of position 1: the run ends there; --fragment_per_cluster 1 would share them out");
  EXPECT_TRUE(lines[1].starts_with("fatal: src/FragmentCluster ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("  # fragments are not enough and increase # of fragments for cluster")) << lines[1];
  // With the share it names, the run goes through.
  const RunResult fixed =
      test_support::run(test_support::executable(),
                        {"-r", flags(), "--path_to_models", "models.txt", "--proportion", "2", "--fragment_per_cluster",
                         "1", "--window_size", "60", "--output_dir", "fixed"},
                        dir.path());
  EXPECT_EQ(fixed.exit_status, 0) << fixed.err;
  EXPECT_EQ(fixed.err, "");
}

}  // namespace
