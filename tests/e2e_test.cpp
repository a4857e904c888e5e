// End-to-end runs of the built program on the bundled ubiquitin ensemble.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::split_lines;
using test_support::TempDir;
using Point = std::array<double, 3>;

// The models are read straight from the source tree. The tests write only to a temporary
// directory.
const fs::path models_dir() { return test_support::source_dir() / "examples/ubq_nmr_398/models"; }

// The whole string, with its leading @, becomes the value of the -r option. The path starts at the
// source directory because the program runs inside a temporary one.
std::string flags() { return "@" + (test_support::source_dir() / "examples/demo.flags").string(); }

// Every model of the ensemble in name order, or every step-th one.
std::vector<std::string> model_names(std::size_t step = 1) {
  // A directory iterator gives no fixed order, so the names are sorted before the stepping. The
  // same files then give the same selection, and the tests can match names to positions in the
  // list. A step of 10 takes the sorted names 0, 10, 20 and so on. The step must be above 0, or
  // the second loop would not advance.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(models_dir())) names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> taken;
  for (std::size_t k = 0; k < names.size(); k += step) taken.push_back(names[k]);
  return taken;
}

void write_list(const fs::path& list, const std::vector<std::string>& names) {
  std::string text;
  // The names carry no extension, since model_names keeps the stem, so it is put back here.
  for (const std::string& name : names) text += (models_dir() / (name + ".pdb")).string() + "\n";
  test_support::write_file(list, text);
}

core::pose::Pose read_pose(const fs::path& path) {
  core::pose::Pose pose;
  core::io::pdb::pose_from_pdb(pose, path.string());
  return pose;
}

// One block of the cluster report, parsed back by its documented layout; every
// line is checked against the layout as it is parsed.
struct ReportBlock {
  unsigned long position = 0;
  // Clusters stand in report order, and so do the name and distance pairs inside each one. Both
  // tests rely on that order.
  std::vector<std::vector<std::pair<std::string, double>>> clusters;
};

// The result is cut at 255 characters, which the short report lines stay under. Values pass
// through C varargs, so each type must fit its conversion, and names must come as char pointers,
// not as std::string.
std::string format(const char* layout, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, layout, values...);
  return text;
}

// Each line is scanned for its values, which are then printed again with the exact layout and
// compared with the line. The scan alone would accept any amount of white space, so only the
// second comparison fixes the column widths. The checks are EXPECT because an ASSERT cannot be
// used in a function that returns a value.
std::vector<ReportBlock> parse_report(const std::string& text) {
  std::vector<ReportBlock> blocks;
  const auto lines = split_lines(text);
  std::size_t k = 0;
  while (k < lines.size()) {
    ReportBlock block;
    EXPECT_EQ(std::sscanf(lines[k].c_str(), "clustering for residue: %lu", &block.position), 1) << lines[k];
    EXPECT_EQ(lines[k], format("clustering for residue: %lu", block.position));
    ++k;
    std::size_t models = 0;
    // The closing density line also begins with "cluster ", so it has to be excluded for the loop
    // to stop there.
    while (k < lines.size() && lines[k].rfind("cluster ", 0) == 0 && lines[k].rfind("cluster density", 0) != 0) {
      // If the scan fails, members stays -1 and the member loop below does not run.
      int number = -1, members = -1;
      EXPECT_EQ(std::sscanf(lines[k].c_str(), "cluster %d members %d", &number, &members), 2) << lines[k];
      // The number must equal the count of clusters already stored, so numbering starts at 0 for
      // each position and has no gaps.
      EXPECT_EQ(lines[k], format("cluster %5d  members %5d", static_cast<int>(block.clusters.size()), members));
      ++k;
      std::vector<std::pair<std::string, double>> cluster;
      for (int m = 0; m < members && k < lines.size(); ++m, ++k) {
        // The scan width of 127 leaves one byte for the terminating zero.
        char name[128];
        double distance = -1;
        EXPECT_EQ(std::sscanf(lines[k].c_str(), " %127s %lf", name, &distance), 2) << lines[k];
        EXPECT_EQ(lines[k], format("  %s  %7.3f", name, distance));
        cluster.emplace_back(name, distance);
      }
      models += cluster.size();
      block.clusters.push_back(cluster);
    }
    // Text that ends before the density line fails here. The break then avoids reading past the
    // last line, and the incomplete block is not returned.
    EXPECT_LT(k, lines.size());
    if (k >= lines.size()) break;
    // The totals are compared with what was actually parsed, so a wrong count in the report shows
    // up even if each cluster line is well formed.
    EXPECT_EQ(lines[k], format("cluster density for residue : %5lu # clusters: %zu # models: %zu", block.position,
                               block.clusters.size(), models));
    ++k;
    blocks.push_back(block);
  }
  return blocks;
}

// The template files of a run directory by position, from their names.
std::map<unsigned long, std::set<std::string>> templates_by_position(const fs::path& dir, std::size_t residues) {
  std::map<unsigned long, std::set<std::string>> templates;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    // The model list and the report lie in the same directory and are skipped.
    if (entry.path().extension() != ".pdb") continue;
    unsigned long first = 0, last = 0;
    // This finds the second underscore from the end, because a model name may hold underscores
    // itself. For a_b_004_072.pdb it points at _004_072.pdb and leaves a_b as the name.
    const auto at = file.rfind('_', file.rfind('_') - 1);
    EXPECT_EQ(std::sscanf(file.c_str() + at, "_%lu_%lu.pdb", &first, &last), 2) << file;
    // The scan would also accept numbers without padding and any ending, since it only counts the
    // two conversions. Building the text again fixes the three digits and the extension.
    EXPECT_EQ(file.substr(at), "_" + format("%03lu", first) + "_" + format("%03lu", last) + ".pdb");
    // The second number is counted with the length of the whole model, not of the window. With 69
    // residues, position 4 gives 072, although the fragment in the default test has only 66
    // residues.
    EXPECT_EQ(last, first + residues - 1) << file;
    templates[first].insert(file.substr(0, at));
  }
  return templates;
}

std::vector<std::string> run_lines(const test_support::RunResult& result) { return split_lines(result.out); }

// The progress lines of a run, warnings taken out (each must be one).
std::vector<std::string> progress_lines(const test_support::RunResult& result) {
  std::vector<std::string> progress;
  for (const std::string& line : run_lines(result)) {
    // Only lines with this exact prefix are dropped. Any other unexpected line stays in and makes
    // the comparison with expected_progress fail.
    if (line.rfind("  warning: ", 0) == 0) continue;
    progress.push_back(line);
  }
  return progress;
}

// This is the complete expected output without warnings, so a missing, extra or reordered line is
// noticed.
std::vector<std::string> expected_progress(std::size_t models, std::size_t residues, unsigned long positions) {
  std::vector<std::string> lines = {"Setup Kelvora(uses for parsing pdbs and others)", "reading denovo models...",
                                    "# of residues:      " + std::to_string(residues),
                                    "# of denovo models: " + std::to_string(models), "perform clustering..."};
  for (unsigned long p = 1; p <= positions; ++p) lines.push_back(format("  clustering fragments for residue %5lu", p));
  lines.push_back("done!!!.");
  return lines;
}

// Which templates are taken can depend on random removals here, so the test checks properties
// instead of exact choices: the clusters cover all models once, the template counts stay within
// bounds, and each template equals its part of the model.
TEST(EndToEnd, DefaultSelectionOnTheWholeEnsemble) {
  TempDir dir;
  const auto names = model_names();
  // The checks below expect at least 200 different templates per position, which needs at least as
  // many models.
  ASSERT_GE(names.size(), 200u);
  write_list(dir / "models.txt", names);
  // A long window keeps the run to four positions.
  const unsigned long window = 66, residues = 69, positions = residues - window + 1;
  const auto result = test_support::run(test_support::executable(),
                                        {"-r", flags(), "--path_to_models", "models.txt", "--window_size",
                                         std::to_string(window), "--path_to_native", "native.pdb"},
                                        dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // A native that cannot be read is ignored, with a warning.
  EXPECT_EQ(result.err,
            "warning: cannot read native structure native.pdb: native.pdb: no such file; the run is not "
            "assessed\n");
  EXPECT_EQ(progress_lines(result), expected_progress(names.size(), residues, positions));

  const auto blocks = parse_report(read_file(dir / "rsd_scores.out"));
  ASSERT_EQ(blocks.size(), positions);
  const std::set<std::string> all(names.begin(), names.end());
  for (unsigned long p = 1; p <= positions; ++p) {
    const ReportBlock& block = blocks[p - 1];
    EXPECT_EQ(block.position, p);
    // The multiset keeps repeats. Equal sets show that no model is missing, and the equal size
    // shows that none is listed twice.
    std::multiset<std::string> members;
    for (std::size_t c = 0; c < block.clusters.size(); ++c) {
      const auto& cluster = block.clusters[c];
      if (c > 0) {
        EXPECT_LE(cluster.size(), block.clusters[c - 1].size());
      }
      // The first member is the centre from which the distances are measured, so its own distance
      // is exactly 0.
      EXPECT_EQ(cluster.front().second, 0.0);
      for (const auto& [name, distance] : cluster) {
        members.insert(name);
        // The 0.0005 is half a unit of the third decimal, the last one printed.
        EXPECT_LE(distance, 1.0005);
      }
    }
    EXPECT_EQ(std::set<std::string>(members.begin(), members.end()), all);
    EXPECT_EQ(members.size(), all.size());
  }

  // The random removals of a position, which its progress line precedes.
  std::map<unsigned long, std::size_t> removals;
  unsigned long position = 0;
  for (const std::string& line : run_lines(result)) {
    // A line that does not match leaves position unchanged, so a removal warning is counted for
    // the latest progress line before it.
    std::sscanf(line.c_str(), "  clustering fragments for residue %lu", &position);
    if (line.rfind("  warning: removed element from index: ", 0) == 0) ++removals[position];
  }

  // 200 templates per position, each the model's own residues of the window.
  // A random removal from a cluster whose count is already 0 takes nothing
  // from the others, so each removal may leave one template more.
  const auto templates = templates_by_position(dir.path(), residues);
  ASSERT_EQ(templates.size(), positions);
  std::map<std::string, core::pose::Pose> models;
  for (const auto& [first, picked] : templates) {
    // With three removals, for instance, 200 to 203 templates are accepted.
    EXPECT_GE(picked.size(), 200u) << first;
    EXPECT_LE(picked.size(), 200u + removals[first]) << first;
    for (const std::string& name : picked) {
      ASSERT_TRUE(all.count(name)) << name;
      // A model can be picked at several positions, so it is read once and kept.
      if (!models.count(name)) models[name] = read_pose(models_dir() / (name + ".pdb"));
      const core::pose::Pose& model = models[name];
      const core::pose::Pose fragment =
          read_pose(dir / (name + "_" + format("%03lu_%03lu.pdb", first, first + residues - 1)));
      ASSERT_EQ(fragment.total_residue(), window);
      for (std::size_t i = 1; i <= window; ++i) {
        const auto& written = fragment.residue(i);
        // Residues count from 1. At position 4, fragment residue 1 is model residue 4, and residue
        // 66 is model residue 69.
        const auto& original = model.residue(first + i - 1);
        ASSERT_EQ(written.name3(), original.name3());
        ASSERT_EQ(written.pdb_label(), original.pdb_label());
        ASSERT_EQ(written.natoms(), original.natoms());
        // The comparison is exact, so the fragment must keep the model's coordinates without any
        // shift or rotation.
        for (std::size_t j = 1; j <= written.natoms(); ++j) ASSERT_EQ(written.xyz(j), original.xyz(j));
      }
    }
  }
}

// ---- An independent computation of a position's clusters and templates ----

// CA coordinates as the clustering reads them: narrowed to single precision.
std::vector<Point> window_ca(const core::pose::Pose& model, unsigned long first, unsigned long window) {
  std::vector<Point> points;
  for (unsigned long i = first; i < first + window; ++i) {
    const auto& residue = model.residue(i);
    const auto& ca = residue.xyz(residue.atom_index("CA"));
    // The cast drops the extra digits, and storing the value as double again does not bring them
    // back. The distances are then computed in double from the narrowed values.
    points.push_back({static_cast<float>(ca.x()), static_cast<float>(ca.y()), static_cast<float>(ca.z())});
  }
  return points;
}

// The clusters have the same shape as in ReportBlock, so the two can be compared entry by entry.
// The templates are a set because only their names matter, not the order of choice.
struct Expected {
  std::vector<std::vector<std::pair<std::string, double>>> clusters;
  std::set<std::string> templates;
};

// Biggest cluster among the candidates: scan pairs (p, q) in order, growing
// both neighbour lists; a list wins when it first exceeds the best size, the
// earlier list of a pair winning when both grow to the same size.
std::vector<std::size_t> biggest_cluster(const std::vector<std::size_t>& candidates,
                                         const std::vector<std::vector<double>>& rmsd, double radius) {
  std::vector<std::vector<std::size_t>> lists;
  // Each list begins with its own candidate, so the front of the returned list is the cluster
  // centre.
  for (std::size_t c : candidates) lists.push_back({c});
  std::size_t best = 0;
  for (std::size_t p = 0; p + 1 < candidates.size(); ++p) {
    for (std::size_t q = p + 1; q < candidates.size(); ++q) {
      // A distance equal to the radius still counts as a neighbour.
      if (rmsd[candidates[p]][candidates[q]] > radius) continue;
      lists[p].push_back(candidates[q]);
      lists[q].push_back(candidates[p]);
      // Take candidates 0 to 3 with the pairs (0,1), (1,2) and (2,3) in range. After (0,1) list 0
      // leads with two members. At (1,2) list 1 reaches three and takes over. At (2,3) list 2 also
      // reaches three, which is not more, so the result is 1, 0, 2.
      const std::size_t grown = lists[p].size() >= lists[q].size() ? p : q;
      if (lists[grown].size() > lists[best].size()) best = grown;
    }
  }
  return lists[best];
}

// First each cluster gives up to per_cluster members, and single ones are skipped unless
// per_cluster is 1. If that falls short of n, one more is taken per round from each cluster with
// members left. Sizes 10, 5, 2, 1 with n 14 and per_cluster 3 start as 3, 3, 2 and end as 7, 5, 2.
std::vector<int> equal_counts(const std::vector<std::size_t>& sizes, unsigned long n, unsigned long per_cluster) {
  std::vector<int> counts;
  std::vector<unsigned long> spare;
  unsigned long total = 0;
  for (std::size_t s : sizes) {
    if (s >= per_cluster) {
      counts.push_back(static_cast<int>(per_cluster));
      total += per_cluster;
      if (s > per_cluster) spare.push_back(s - per_cluster);
    } else if (s >= 2) {
      counts.push_back(static_cast<int>(s));
      total += s;
    }
    // The total may pass n, as whole shares are added: seven clusters giving 3 each make 21 for an
    // n of 20.
    if (total >= n) break;
  }
  while (total < n) {
    EXPECT_FALSE(spare.empty());
    if (spare.empty()) break;
    for (std::size_t k = 0; k < spare.size() && total < n; ++k) {
      // spare[k] belongs to counts[k] only because sizes never increase along the list. Clusters
      // with members left come first, and the smallest remainders at the end run out first, so
      // erasing zeros keeps the indices aligned.
      ++counts[k];
      --spare[k];
      ++total;
    }
    std::erase(spare, 0ul);
  }
  return counts;
}

// Proportional counts; the fixture must need no random adjustment.
std::vector<int> proportional_counts(const std::vector<std::size_t>& sizes, unsigned long n,
                                     unsigned long per_cluster) {
  std::vector<float> taken;
  float sum = 0;
  for (std::size_t s : sizes) {
    taken.push_back(static_cast<float>(s));
    sum += static_cast<float>(s);
    // Here per_cluster is the least number of clusters to use, not a share of each. Sizes 20, 8,
    // 4, 4, 4 with n 30 and per_cluster 5 pass 30 at the third cluster but continue to the fifth.
    // The sum is 40, the ratio 0.75, and the counts are 15, 6, 3, 3, 3.
    if (taken.size() >= per_cluster && sum > static_cast<float>(n)) break;
  }
  const float ratio = static_cast<float>(n) / sum;
  std::vector<int> counts;
  int total = 0;
  for (float s : taken) {
    // The product stays in single precision and roundf sends halves away from zero. Other
    // arithmetic could change a count near a half.
    counts.push_back(static_cast<int>(std::roundf(ratio * s)));
    total += counts.back();
  }
  EXPECT_EQ(total, static_cast<int>(n)) << "the fixture needs a random adjustment";
  return counts;
}

Expected expected_position(const std::vector<std::string>& names, const std::vector<core::pose::Pose>& models,
                           unsigned long first, unsigned long window, double radius, unsigned long proportion,
                           unsigned long n, unsigned long per_cluster) {
  std::vector<std::vector<Point>> windows;
  for (const auto& model : models) windows.push_back(window_ca(model, first, window));
  const std::size_t count = names.size();
  // The diagonal stays 0, which gives a centre its distance of 0 to itself.
  std::vector<std::vector<double>> rmsd(count, std::vector<double>(count, 0.0));
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      rmsd[i][j] = rmsd[j][i] = test_support::kabsch_rmsd(windows[i], windows[j]);
      // The fixture must not depend on rounding at the radius.
      EXPECT_GT(std::abs(rmsd[i][j] - radius), 1e-5) << names[i] << " " << names[j];
    }
  }

  Expected expected;
  std::vector<std::size_t> remaining(count);
  for (std::size_t k = 0; k < count; ++k) remaining[k] = k;
  std::vector<std::size_t> sizes;
  std::vector<std::vector<std::size_t>> clusters;
  // Each round removes at least the centre, so the loop ends.
  while (!remaining.empty()) {
    const auto members = biggest_cluster(remaining, rmsd, radius);
    std::vector<std::pair<std::string, double>> named;
    for (std::size_t m : members) {
      named.emplace_back(names[m], rmsd[members.front()][m]);
      // Erasing keeps the rest in order, and the tie rules of biggest_cluster depend on that
      // order.
      std::erase(remaining, m);
    }
    expected.clusters.push_back(named);
    clusters.push_back(members);
    sizes.push_back(members.size());
  }

  const auto counts =
      proportion == 1 ? proportional_counts(sizes, n, per_cluster) : equal_counts(sizes, n, per_cluster);
  // There may be fewer counts than clusters, and the clusters beyond them give no templates.
  for (std::size_t c = 0; c < counts.size(); ++c) {
    std::vector<std::pair<double, std::string>> by_distance;
    for (std::size_t m : clusters[c]) by_distance.emplace_back(rmsd[clusters[c].front()][m], names[m]);
    std::sort(by_distance.begin(), by_distance.end());
    // A count must not exceed its cluster's size, because by_distance is indexed without a check.
    for (int k = 0; k < counts[c]; ++k) {
      expected.templates.insert(by_distance[k].second);
      // The fixture must not depend on the order of nearly equal distances.
      if (k + 1 < static_cast<int>(by_distance.size())) {
        EXPECT_GT(by_distance[k + 1].first - by_distance[k].first, 1e-5) << by_distance[k].second;
      }
    }
  }
  return expected;
}

// Selection mode 2 is compared exactly: clusters, member order, distances and template names must
// all match the independent computation. Taking every tenth model keeps the pairwise work small.
void expect_nearest_first_selection(unsigned long proportion, unsigned long n, unsigned long per_cluster) {
  TempDir dir;
  const auto names = model_names(10);
  write_list(dir / "models.txt", names);
  const unsigned long window = 60, residues = 69, positions = residues - window + 1;
  // This must stay equal to the --cluster_radius text passed below.
  const double radius = 0.75;
  const auto result =
      test_support::run(test_support::executable(),
                        {"-r", flags(), "--path_to_models", "models.txt", "--window_size", std::to_string(window),
                         "--cluster_selection_mode", "2", "--proportion", std::to_string(proportion),
                         "--number_of_fragment", std::to_string(n), "--fragment_per_cluster",
                         std::to_string(per_cluster), "--cluster_radius", "0.75", "--output_filename", "report.txt"},
                        dir.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(progress_lines(result), expected_progress(names.size(), residues, positions));

  std::vector<core::pose::Pose> models;
  for (const std::string& name : names) models.push_back(read_pose(models_dir() / (name + ".pdb")));
  const auto blocks = parse_report(read_file(dir / "report.txt"));
  const auto templates = templates_by_position(dir.path(), residues);
  ASSERT_EQ(blocks.size(), positions);
  for (unsigned long p = 1; p <= positions; ++p) {
    SCOPED_TRACE(p);
    const Expected expected = expected_position(names, models, p, window, radius, proportion, n, per_cluster);
    const ReportBlock& block = blocks[p - 1];
    EXPECT_EQ(block.position, p);
    ASSERT_EQ(block.clusters.size(), expected.clusters.size());
    for (std::size_t c = 0; c < block.clusters.size(); ++c) {
      ASSERT_EQ(block.clusters[c].size(), expected.clusters[c].size()) << "cluster " << c;
      for (std::size_t m = 0; m < block.clusters[c].size(); ++m) {
        EXPECT_EQ(block.clusters[c][m].first, expected.clusters[c][m].first);
        // The report rounds to three decimals, so it may differ by 0.0005. The extra 1e-6 allows
        // for small numerical differences.
        EXPECT_NEAR(block.clusters[c][m].second, expected.clusters[c][m].second, 0.0005 + 1e-6);
      }
    }
    // This stops the test before at(p) would throw for a position without templates.
    ASSERT_TRUE(templates.count(p));
    EXPECT_EQ(templates.at(p), expected.templates);
  }
  // Together with the check in the loop, this rules out templates at any position beyond the
  // expected ones.
  EXPECT_EQ(templates.size(), positions);
}

// 30 templates from at least 5 clusters: chosen so that the proportional
// division needs no random adjustment at any position.
TEST(EndToEnd, NearestFirstSelectionWithProportionalDivision) { expect_nearest_first_selection(1, 30, 5); }

// 3 templates per cluster are not enough for 20: the division balances.
TEST(EndToEnd, NearestFirstSelectionWithEqualDivision) { expect_nearest_first_selection(2, 20, 3); }

}  // namespace
