/*
 * Clusters windows of real models, has the chosen seeds extended, and compares the report lines
 * and template files with ranges worked out here from mkdssp's letters and bridge pairs.
 * Clustering and extension run in a child process, because they write into the working directory
 * and may end the process. Residue numbers count from 1 while letter strings are indexed from 0,
 * and much of the arithmetic converts between the two. Smaller tests cover the fatal messages,
 * seeds that cannot be extended, the atom records of cluster centres, and a call that must leave
 * its profiles unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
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

namespace fs = std::filesystem;
using core::pose::Pose;
using test_support::Point;
using test_support::run_in_child;
using test_support::split_lines;
using test_support::TempDir;

// Folds the three helix letters into H and the two strand letters into E; whatever else mkdssp
// writes, turns and bends included, counts as L.
char three_state(char letter) {
  if (letter == 'H' || letter == 'G' || letter == 'I') return 'H';
  if (letter == 'E' || letter == 'B') return 'E';
  return 'L';
}

// What mkdssp says of one model: its three-state letters and, per residue
// (from 1), its bridge partners in ascending order.
struct ReferenceModel {
  std::string letters;
  // Residue and partner, sorted by residue and then by partner. A residue with two bridges has two
  // entries, one without has none.
  std::vector<std::pair<unsigned long, unsigned long>> pairs;
};

ReferenceModel reference_model(const std::vector<test_support::ReferenceResidue>& residues) {
  ReferenceModel model;
  for (std::size_t i = 0; i < residues.size(); ++i) {
    model.letters += three_state(residues[i].letter);
    std::vector<unsigned long> partners;
    // A partner of 0 stands for no bridge and is dropped.
    for (std::size_t partner : residues[i].partners)
      if (partner != 0) partners.push_back(partner);
    std::sort(partners.begin(), partners.end());
    for (unsigned long partner : partners) model.pairs.emplace_back(i + 1, partner);
  }
  return model;
}

// The walking rules as stated: the dominant letter of the seed's letters
// (smaller character on a tie); a letter passes a walk if it is that letter,
// or the walk's first 'L'; the left walk examines indices p down to 0, the
// right walk p + d up to the last index; an index without letter stops.
struct Stretch {
  char dominant;
  // Index from 0 of the first residue in the stretch, so its residue number is f + 1.
  unsigned long f;
  // Number from 1 of the last residue, so the stretch covers residues f + 1 to h, that is indices
  // f to h - 1.
  unsigned long h;
};

Stretch reference_stretch(const std::string& s, unsigned long p, unsigned long d) {
  // p counts from 1. With p = 5 and d = 9 the seed is indices 4 to 12, the left walk starts at
  // index 5, inside the seed, and the right walk at index 14.
  const std::string seed = s.substr(p - 1, d);
  std::map<char, int> counts;
  for (char c : seed) ++counts[c];
  Stretch stretch{counts.begin()->first, 0, 0};
  // Starting from the smallest letter and replacing it only on a strictly higher count keeps the
  // smaller one on a tie: four E and four H give E.
  for (const auto& [c, count] : counts)
    if (count > counts[stretch.dominant]) stretch.dominant = c;
  // The walker holds a reference to the caller's flag, so each walk needs a flag of its own that
  // outlives it; sharing one would let the left walk use up the right walk's loop.
  const auto walker = [&](bool& loop_used) {
    return [&, dominant = stretch.dominant](unsigned long k) {
      if (k >= s.size()) return false;
      // The assignment yields true for the first L, and a later L is refused. This is tested
      // before the dominant letter, so a walk from a seed dominated by L also passes just one.
      if (s[k] == 'L') return !loop_used && (loop_used = true);
      return s[k] == dominant;
    };
  };
  bool left_loop = false;
  const auto left = walker(left_loop);
  stretch.f = 0;
  // k is signed because the loop ends by going below 0, which an unsigned counter never does.
  for (long k = static_cast<long>(p); k >= 0; --k) {
    if (!left(static_cast<unsigned long>(k))) {
      // The stretch begins one above the index that stopped the walk. With p = 5, if indices 5 and
      // 4 pass and 3 does not, f is 4 and the first residue is 5. If index p itself fails, f is p.
      // A walk that passes index 0 keeps the 0 set before.
      stretch.f = static_cast<unsigned long>(k) == p ? p : static_cast<unsigned long>(k) + 1;
      break;
    }
  }
  stretch.h = p + d;
  if (p + d < s.size()) {
    bool right_loop = false;
    const auto right = walker(right_loop);
    // Holds if no letter stops the walk: h is then the last index, not the number of residues.
    stretch.h = s.size() - 1;
    for (unsigned long k = p + d; k < s.size(); ++k) {
      if (!right(k)) {
        // Stopping at index k gives k - 1, but never less than p + d. With p + d = 14, a stop at
        // 14 or at 15 gives 14 and a stop at 16 gives 15.
        stretch.h = k == p + d ? p + d : k - 1;
        break;
      }
    }
  }
  // A seed at the chain's end has nothing to walk over, and p + d may be one too large: with 69
  // letters, p = 61 and d = 9 it is 70, cut back to 69.
  stretch.h = std::min<unsigned long>(stretch.h, s.size());
  return stretch;
}

// The two-strand ranges of mkdssp's pairs of residues first..last, with the
// partner range's end; empty when none of them pairs.
std::map<unsigned long, unsigned long> reference_strands(const ReferenceModel& model, unsigned long first,
                                                         unsigned long last, unsigned long& partner_end) {
  std::map<unsigned long, unsigned long> partner_of;
  // emplace keeps the first entry of a residue, which is its lowest partner because the pairs are
  // sorted.
  for (const auto& [a, b] : model.pairs)
    if (a >= first && a <= last) partner_of.emplace(a, b);
  // partner_end is left untouched here, so callers must check for an empty result before they use
  // it.
  if (partner_of.empty()) return {};
  const long total = static_cast<long>(model.letters.size());
  const auto [a1, b1] = *partner_of.begin();
  const auto [a2, b2] = *partner_of.rbegin();
  // In an antiparallel sheet the partners run downwards while the residues run upwards, so the two
  // ends are put in order first.
  const long lo = static_cast<long>(std::min(b1, b2));
  const long hi = static_cast<long>(std::max(b1, b2));
  partner_end = static_cast<unsigned long>(std::min(hi + 3, total));
  std::map<unsigned long, unsigned long> ranges;
  // Both strands are widened by three residues and kept within the chain. Pairs 10-30 and 14-26 in
  // a chain of 68 give 23 to 33 and 7 to 17. The map is keyed by the first residue, so two strands
  // starting at the same residue end up as one range.
  ranges[static_cast<unsigned long>(std::max(1L, lo - 3))] = partner_end;
  ranges[static_cast<unsigned long>(std::max(1L, static_cast<long>(a1) - 3))] =
      static_cast<unsigned long>(std::min(static_cast<long>(a2) + 3, total));
  return ranges;
}

// CA atoms of the residues of ranges (from 1), in range order.
std::vector<Point> ca_of(const std::vector<Point>& ca, const std::map<unsigned long, unsigned long>& ranges) {
  std::vector<Point> points;
  // The ranges come in ascending order of their first residue, whichever strand holds the seed.
  // The fragment and the native must both be collected this way, or the RMSD would pair different
  // residues.
  for (const auto& [first, last] : ranges)
    for (unsigned long r = first; r <= last; ++r) points.push_back(ca.at(r - 1));
  return points;
}

// One line of the extension's report: "F" or "E", the model, the two numbers
// of the file name and the RMSD.
struct ExtensionLine {
  char kind;
  std::string model;
  unsigned long a;
  unsigned long b;
  double rmsd;
  std::string file;
};

ExtensionLine parse_extension_line(const std::string& line) {
  ExtensionLine parsed;
  // The RMSD takes the last seven characters: "F1D3Z_m0001_4_14  0.812" splits into the name and "
  // 0.812".
  const std::string name = line.substr(0, line.size() - 7);
  parsed.rmsd = std::stod(line.substr(line.size() - 7));
  // Model names may contain underscores themselves, so the two numbers are looked for from the
  // right.
  const std::size_t second = name.rfind('_');
  const std::size_t first = name.rfind('_', second - 1);
  parsed.kind = name[0];
  parsed.model = name.substr(1, first - 1);
  parsed.a = std::stoul(name.substr(first + 1, second - first - 1));
  parsed.b = std::stoul(name.substr(second + 1));
  parsed.file = name + ".pdb";
  return parsed;
}

void expect_points_near(const std::vector<Point>& a, const std::vector<Point>& b, const std::string& what) {
  // On unequal sizes this leaves only the helper; the calling test goes on with its next line.
  ASSERT_EQ(a.size(), b.size()) << what;
  // The tolerance is half a unit of the third decimal, the rounding of coordinates in a PDB file.
  for (std::size_t k = 0; k < a.size(); ++k)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[k][c], b[k][c], 0.0005) << what;
}

struct BetaSheetEnsemble {
  const char* set;
  // The native structure: a set's file, or the first model of another set.
  const char* native_set;
  const char* native_file;
};

fs::path native_of(const BetaSheetEnsemble& ensemble) {
  // One side is made a std::string so that the text is compared and not the two pointers.
  if (std::string(ensemble.native_set) == ensemble.set)
    return test_support::data_set(ensemble.set) / ensemble.native_file;
  // With a native from another set, native_file is not used.
  return test_support::model_files(ensemble.native_set).front();
}

class ExtensionOfARealEnsemble : public testing::TestWithParam<BetaSheetEnsemble> {};

// The extended clustering of every position of every tenth model against a
// native structure: the "F" templates span what the walking rules give over
// mkdssp's letters of their models, the "E" templates the strands that
// mkdssp pairs, and every RMSD equals an independent CA-RMSD of the same
// residues.
TEST_P(ExtensionOfARealEnsemble, TemplatesFollowMkdssp) {
  std::vector<fs::path> files;
  const auto all = test_support::model_files(GetParam().set);
  for (std::size_t k = 0; k < all.size(); k += 10) files.push_back(all[k]);
  const fs::path native = native_of(GetParam());
  TempDir dir;
  const auto references = test_support::run_mkdssp(files, dir.path());

  std::map<std::string, ReferenceModel> reference;
  std::map<std::string, std::vector<Point>> ca;
  std::string list;
  std::size_t differing = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string name = files[k].stem().string();
    Pose pose;
    core::io::pdb::pose_from_pdb(pose, files[k].string(), false);
    // References are matched to the files by index, so both lists must keep the same order.
    const ReferenceModel model = reference_model(references[k]);
    // Seeds of models whose letters the platform assigns otherwise than
    // mkdssp (a few pi-helix residues) are not compared.
    if (pose.secstruct() == model.letters) {
      reference[name] = model;
    } else {
      ++differing;
    }
    ca[name] = test_support::read_ca(files[k]);
    list += files[k].string() + "\n";
  }
  // Bounds how many models may drop out of the comparison, as each one left out is not checked
  // against the walking rules.
  EXPECT_LE(differing, files.size() / 10);
  const std::vector<Point> native_ca = test_support::read_ca(native);
  test_support::write_file(dir / "models.txt", list);

  constexpr unsigned long window = 9;
  constexpr unsigned long templates = 12;
  const auto result = run_in_child(dir.path(), [&] {
    PoseMap models;
    std::vector<ResidueProfile> profiles;
    FileIO().read_poses_no_stout("models.txt", models, profiles);
    Pose native_pose;
    FileIO().read_standard_pose(native_pose, native.string());
    std::ofstream report("report.out");
    report << std::fixed << std::setprecision(3);
    ClusteringSettings settings{.cluster_selection_mode = 2,
                                .proportion = 1,
                                .number_of_fragment = templates,
                                .fragment_per_cluster = 3,
                                .number_of_cluster_centers = templates,
                                .cluster_radius = 2.0f};
    // The last window ends at the last residue: a chain of 68 with windows of 9 gives indices 0 to
    // 59, that is positions 1 to 60.
    for (std::size_t index = 0; index + window <= profiles.size(); ++index) {
      ResidueProfile& profile = profiles[index];
      // The settings, windows, chain length and native are all in place before do_clustering,
      // which selects the seeds, extends them and measures them against the native.
      profile.set_clustering_settings(settings);
      PoseMap fragments;
      profile.get_standard_fragment_poses(window, models, fragments);
      profile.set_total_residue(profiles.size());
      profile.set_native_pose(native_pose);
      profile.do_clustering(settings.cluster_radius, fragments, report, models);
    }
  });
  ASSERT_EQ(result.exit_status, 0) << result.err;

  unsigned long position = 0;
  std::size_t checked_f = 0, checked_e = 0, lines_of_position = 0, positions = 0;
  // The strand seeds of a position that mkdssp pairs, and those with an "E" line.
  std::set<std::string> paired, with_strands;
  // Closes the tally of one position. It runs at each heading and once more after the last line;
  // position is still 0 at the first heading, when there is nothing to check.
  const auto end_position = [&] {
    if (position != 0) {
      EXPECT_EQ(lines_of_position, templates) << position;
      // Demands an "E" line for every compared strand seed that mkdssp pairs, and none for a seed
      // it does not.
      EXPECT_EQ(with_strands, paired) << position;
    }
    paired.clear();
    with_strands.clear();
  };
  for (const std::string& line : split_lines(test_support::read_file(dir / "report.out"))) {
    const std::string head = "seed extension residue position: ";
    if (line.rfind(head, 0) == 0) {
      end_position();
      position = std::stoul(line.substr(head.size()));
      // Positions must be reported in ascending order from 1 without a gap.
      EXPECT_EQ(position, ++positions);
      lines_of_position = 0;
      continue;
    }
    if (line.empty() || (line[0] != 'F' && line[0] != 'E')) continue;
    const ExtensionLine extension = parse_extension_line(line);
    SCOPED_TRACE(line);
    const auto found = reference.find(extension.model);
    // Counted before models without a reference are skipped, because the number of templates per
    // position must hold for all models.
    if (extension.kind == 'F') ++lines_of_position;
    if (found == reference.end()) continue;
    const ReferenceModel& model = found->second;
    const Stretch stretch = reference_stretch(model.letters, position, window);

    std::map<unsigned long, unsigned long> ranges;
    if (extension.kind == 'F') {
      EXPECT_EQ(extension.a, stretch.f);
      EXPECT_EQ(extension.b, stretch.h);
      // f is an index and h a residue number, hence the one on the left side only: f = 4 and h =
      // 14 appear in the file name as they are, and mean residues 5 to 14.
      ranges = {{stretch.f + 1, stretch.h}};
      unsigned long partner_end = 0;
      if (stretch.dominant == 'E' && !reference_strands(model, stretch.f, stretch.h, partner_end).empty()) {
        paired.insert(extension.model);
      }
      ++checked_f;
    } else {
      EXPECT_EQ(stretch.dominant, 'E');
      unsigned long partner_end = 0;
      // The pairs are looked up over f to h, as for the "F" line of the same seed, so both kinds
      // agree on which seeds are paired.
      ranges = reference_strands(model, stretch.f, stretch.h, partner_end);
      ASSERT_FALSE(ranges.empty());
      EXPECT_EQ(extension.a, stretch.f);
      // The second number of an "E" name is the end of the partner strand, not h.
      EXPECT_EQ(extension.b, partner_end);
      with_strands.insert(extension.model);
      ++checked_e;
    }
    const std::vector<Point> fragment = ca_of(ca.at(extension.model), ranges);
    const double rmsd = test_support::kabsch_rmsd(ca_of(native_ca, ranges), fragment);
    EXPECT_NEAR(extension.rmsd, rmsd, 0.001);
    // Written only within 2.5 of the native, with the fragment's atoms.
    const fs::path file = dir / extension.file;
    // Within 0.001 of the limit either outcome is accepted, since two separate RMSD calculations
    // may fall on different sides of it.
    if (std::fabs(rmsd - 2.5) > 0.001) {
      EXPECT_EQ(fs::exists(file), rmsd < 2.5);
      if (fs::exists(file)) expect_points_near(test_support::read_ca(file), fragment, line);
    }
  }
  end_position();
  // One heading is due for each window that fits into the chain, which also catches a report that
  // breaks off early.
  EXPECT_EQ(positions, native_ca.size() - window + 1);
  // Without these two checks the test would pass if no line had been compared at all.
  EXPECT_GT(checked_f, 0u);
  EXPECT_GT(checked_e, 0u);
  std::cout << files.size() << " models (" << differing << " with letters other than mkdssp's), " << checked_f
            << " F and " << checked_e << " E templates compared" << std::endl;
}

// The second ensemble takes the first model of the X-ray set as its native. The set's name becomes
// part of the test's name, so it has to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BetaSheets, ExtensionOfARealEnsemble,
                         testing::Values(BetaSheetEnsemble{"ctf_decoys_629", "ctf_decoys_629", "native_1ctf.pdb"},
                                         BetaSheetEnsemble{"ubq_nmr_398", "ubq_xray_46", ""}),
                         [](const auto& info) { return std::string(info.param.set); });

// Models of the bundled ubiquitin ensemble and the profile of one position
// registering them, with its windows cut.
struct Position {
  PoseMap models;
  ResidueProfile profile;
  PoseMap windows;
};

const std::vector<std::string> few_models = {"1D3Z_m0001", "1D3Z_m0002", "1XQQ_m0001", "2K39_m0001"};

fs::path bundled_model(const std::string& name) {
  return test_support::source_dir() / "examples/ubq_nmr_398/models" / (name + ".pdb");
}

// The windows are cut here from the models given, so a model removed from the result later still
// has its window. With no names there are no models yet, and the caller must register them and cut
// the windows again.
Position position_of(unsigned long p, unsigned long window, const std::vector<std::string>& names,
                     const ClusteringSettings& settings) {
  Position position{{}, ResidueProfile(p), {}};
  for (const std::string& name : names) {
    core::io::pdb::pose_from_pdb(position.models[name], bundled_model(name).string(), false);
    position.profile.update(p, name, "AP_RDS", -1.0f);
  }
  position.profile.set_clustering_settings(settings);
  position.profile.get_standard_fragment_poses(window, position.models, position.windows);
  position.profile.set_total_residue(69);
  return position;
}

// Takes one fragment from each cluster, so the number of centres has to equal the number of
// templates.
ClusteringSettings nearest_first(unsigned long templates) {
  return {.cluster_selection_mode = 2,
          .proportion = 1,
          .number_of_fragment = templates,
          .fragment_per_cluster = 1,
          .number_of_cluster_centers = templates,
          .cluster_radius = 1.0f};
}

TEST(SeedExtension, FailuresOfTheExtendedClustering) {
  struct Case {
    const char* what;
    unsigned long p;
    unsigned long templates;
    // A model left out of the full models (its window stays).
    std::string missing_model;
    std::string err;
  };
  // Four models give four windows: asking for five is too many, and asking for none leaves no
  // seed. In the third case all four windows are picked, and the failure comes only when a seed's
  // full model is looked up.
  const std::vector<Case> cases = {
      {"too few windows", 5, 5, "", "fatal: src/Residue 648 # fragments for clustering is less than required.\n"},
      {"nothing selected", 5, 0, "", "fatal: src/Residue 648 no fragments after clustering!!!\n"},
      {"a seed without its model past position 1", 5, 4, "1XQQ_m0001", "fatal: src/Residue 652 unknown error.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto result = run_in_child(dir.path(), [&] {
      Position position = position_of(c.p, 9, few_models, nearest_first(c.templates));
      position.models.erase(c.missing_model);
      std::ofstream report("report.out");
      position.profile.do_clustering(1.0f, position.windows, report, position.models);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    // The count is printed before any of the failures, and still says 4 where a model was removed.
    EXPECT_EQ(split_lines(result.out).front(), "  # fragments for clustering residue 5 : 4");
  }
}

// The extension's lines for the seeds it cannot stretch, with and without a
// report: a seed without residues is named, a seed whose model is missing at
// position 1 has no letters and gives nothing; a real seed is written.
TEST(SeedExtension, SeedsWithoutResiduesOrLetters) {
  for (const bool reported : {false, true}) {
    SCOPED_TRACE(reported);
    TempDir dir;
    const auto result = run_in_child(dir.path(), [&] {
      Position position = position_of(1, 9, {"1D3Z_m0001"}, nearest_first(1));
      position.profile.set_native_pose(position.models.at("1D3Z_m0001"));
      PoseMap seeds = position.windows;
      seeds["1A_empty"] = Pose();
      // A real window under a name that has no full model, so the seed has residues but no letters
      // to walk over.
      seeds["zz_unknown"] = position.windows.at("1D3Z_m0001");
      std::ofstream report("report.out");
      report << std::fixed << std::setprecision(3);
      if (reported) {
        position.profile.extend_n_shrink(seeds, position.models, report);
      } else {
        position.profile.extend_n_shrink(seeds, position.models);
      }
    });
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The message contains the word __FILE__ as it stands, and its number tells which of the two
    // overloads wrote it.
    EXPECT_EQ(result.out, std::string("fatal: __FILE__ ") + (reported ? "713" : "668") + " 1A_empty no seed.\n");
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.path())) written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    // The two files are the one template and report.out, and the capital F sorts before the small
    // r.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].starts_with("F1D3Z_m0001_")) << written[0];
    const std::vector<std::string> report = split_lines(test_support::read_file(dir / "report.out"));
    if (reported) {
      ASSERT_EQ(report.size(), 2u);
      EXPECT_EQ(report[0], "seed extension residue position: 1");
      // The model against itself.
      EXPECT_EQ(report[1], written[0].substr(0, written[0].size() - 4) + "  0.000");
    } else {
      EXPECT_TRUE(report.empty());
    }
  }
}

// The extended windows of the centres of the first two clusters of a
// position of real decoys as atom records: every record holds the atom of the
// model it came from, serials run on across the windows.
TEST(SeedExtension, TemplateRecordsOfClusterCentres) {
  std::vector<std::string> names;
  const auto files = test_support::model_files("ctf_decoys_629");
  for (std::size_t k = 0; k < files.size(); k += 10) names.push_back(files[k].stem().string());
  constexpr unsigned long p = 10;
  constexpr unsigned long window = 9;
  Position position = position_of(p, window, {}, nearest_first(2));
  for (const std::string& name : names) {
    const fs::path file = test_support::data_set("ctf_decoys_629") / "models" / (name + ".pdb");
    core::io::pdb::pose_from_pdb(position.models[name], file.string(), false);
    position.profile.update(p, name, "AP_RDS", -1.0f);
  }
  // Cut only now, after the decoys are registered, because position_of was called without models.
  position.profile.get_standard_fragment_poses(window, position.models, position.windows);
  FragmentCluster cluster;
  cluster.set_total_residue(68);
  cluster.set_poses(position.windows);
  cluster.do_clustering_using_kestrune(2.0f);
  std::vector<std::string> centres;
  for (const auto& [number, members] : cluster.get_clusters_info()) {
    // Single windows are no use as centres here; the check after the loop demands that two larger
    // clusters were found.
    if (centres.size() == 2 || members.size() < 2) break;
    centres.push_back(members.front());
  }
  ASSERT_EQ(centres.size(), 2u);
  // The templates are expected in order of name, not of cluster number.
  std::sort(centres.begin(), centres.end());

  std::ostringstream out;
  position.profile.write_template_fragments_pdb(out, cluster);
  const std::vector<std::string> lines = split_lines(out.str());
  std::size_t line = 0;
  std::size_t serial = 0;
  for (std::size_t t = 0; t < centres.size(); ++t) {
    ASSERT_LT(line, lines.size());
    EXPECT_EQ(lines[line++], "TER " + centres[t] + "_" + std::to_string(t + 1) + "_10");
    // The extended window of position 10: residues 9 to 19 of the model,
    // read here from its file's ATOM records.
    std::vector<std::string> atoms;
    std::ifstream model(test_support::data_set("ctf_decoys_629") / "models" / (centres[t] + ".pdb"));
    std::vector<std::string> model_lines;
    for (std::string text; std::getline(model, text);)
      if (text.rfind("ATOM", 0) == 0) model_lines.push_back(text);
    int residue = 0;
    std::string last_label;
    for (const std::string& atom : model_lines) {
      if (atom.substr(22, 4) != last_label) {
        last_label = atom.substr(22, 4);
        // Residues are counted by changes of label, so the count starts at 1 whatever numbers the
        // file carries.
        ++residue;
      }
      // The window of 9 at position 10 covers residues 10 to 18, and the extension adds one at
      // each end, which makes 11.
      if (residue < 9 || residue > 19) continue;
      ASSERT_LT(line, lines.size());
      const std::string& record = lines[line++];
      ASSERT_EQ(record.size(), 66u) << record;
      EXPECT_EQ(record.substr(0, 6), "ATOM  ");
      // The serial is not reset between windows, and the TER lines do not use one up.
      EXPECT_EQ(std::stoul(record.substr(6, 5)), ++serial);
      EXPECT_EQ(record.substr(11, 10), atom.substr(11, 10)) << "blank, atom name, blank, residue name, blank";
      EXPECT_EQ(record[21], 'A');
      // Residues are numbered afresh in each window: 9 to 19 become 1 to 11.
      EXPECT_EQ(std::stoi(record.substr(22, 4)), residue - 8);
      EXPECT_EQ(record.substr(26, 4), "    ");
      EXPECT_EQ(record.substr(30, 24), atom.substr(30, 24));
      EXPECT_EQ(record.substr(54, 12), "  1.00  1.00");
    }
  }
  EXPECT_EQ(line, lines.size());
  EXPECT_EQ(serial, lines.size() - centres.size());

  // A stream that cannot be written to ends the process.
  const auto result = run_in_child(TempDir().path(), [&] {
    std::ofstream closed;
    position.profile.write_template_fragments_pdb(closed, cluster);
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: src/Residue 1068 unknown error.\n");
}

TEST(SeedExtension, ExtendRsdPositionsChangesNothing) {
  std::vector<ResidueProfile> profiles;
  for (unsigned long position = 1; position <= 4; ++position) {
    ResidueProfile profile(position);
    profile.update(position, "a", "AP_RDS", static_cast<float>(position));
    profile.update(position, "b", "AP_RDS", -static_cast<float>(position));
    // Position 3 has one model fewer, so the profiles are not all of the same size.
    if (position != 3) profile.update(position, "c", "AP_RDS", 0.5f);
    profiles.push_back(profile);
  }
  const std::vector<ResidueProfile> before = profiles;
  const FragmentManager manager(2, profiles);
  testing::internal::CaptureStdout();
  manager.extend_rsd_positions(profiles, "AP_RDS", 2);
  manager.extend_rsd_positions(profiles, "", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  manager.extend_rsd_positions(profiles, "AP_RDS", 0);
  // The title with a top N of 0 gives one warning for each of the four profiles, and goes on after
  // each.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string() +
                                                        "warning: no proper value for top N.\n"
                                                        "warning: no proper value for top N.\n"
                                                        "warning: no proper value for top N.\n"
                                                        "warning: no proper value for top N.\n");
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    EXPECT_EQ(profiles[k].get_model_ids(), before[k].get_model_ids());
    EXPECT_EQ(profiles[k].get_score_titles(), before[k].get_score_titles());
    EXPECT_EQ(profiles[k].get_score("AP_RDS"), ResidueProfile(before[k]).get_score("AP_RDS"));
  }
}

}  // namespace
