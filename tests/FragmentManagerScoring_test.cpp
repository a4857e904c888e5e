/*
 * Tests how a manager of per-residue profiles derives scores, measures RMSDs to a native
 * structure, writes score tables and picks the best models. Small cases build profiles from
 * literal score maps, while the RMSD cases load five decoys from disk and check against a
 * separately computed superposition. Derived scores stay inside the manager and are read back
 * through copies, whereas the RMSD calls write into the profiles passed to them. Cases that end
 * the process or print text run in a child process, which reports exit status, stdout and stderr;
 * their effects on memory do not reach the parent, so some calls are repeated there.
 */
#include "road/FragmentManager.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "startup/FileIO.hh"
#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::run_in_child;
using test_support::TempDir;

// Profiles for positions 1, 2, ...: values[k] gives every model's
// ("AP_RDS", "AP_STD") at position k + 1.
using PositionScores = std::map<std::string, std::pair<float, float>>;

// The index k becomes residue number k + 1, so the first map describes residue 1. An empty map
// still produces a profile, but one without models, which the normalization test uses to provoke a
// failure. Models are entered in name order because the map is sorted.
std::vector<ResidueProfile> profiles_of(const std::vector<PositionScores>& values) {
  std::vector<ResidueProfile> profiles;
  for (std::size_t k = 0; k < values.size(); ++k) {
    ResidueProfile profile(k + 1);
    for (const auto& [model, pair] : values[k]) {
      profile.update(k + 1, model, "AP_RDS", pair.first);
      profile.update(k + 1, model, "AP_STD", pair.second);
    }
    profiles.push_back(profile);
  }
  return profiles;
}

// Copies of the manager's profiles with all their records.
std::vector<ResidueProfile> manager_profiles(FragmentManager& manager, unsigned long models) {
  // This goes through the count-based selection ranked by AP_RDS, so the profiles need that score
  // and the count must be at least the number of models at a position. With a smaller count the
  // copies would lack the lowest ranked models, as the top-model test shows with 2 out of 3.
  std::vector<ResidueProfile> copies;
  manager.get_top_models_for_each_position(copies, models, "AP_RDS");
  return copies;
}

std::vector<std::string> lines(const std::string& text) { return test_support::split_lines(text); }

// A single AP_RDS title grows to four after both calls. The normalized AP_STD title appears
// although AP_STD was not in the input list.
TEST(ManagerScoreTitles, SlidingAndNormalizedSlidingTitles) {
  const FragmentManager manager(std::vector<ResidueProfile>{});
  std::vector<std::string> titles{"AP_RDS"};
  manager.setup_score_titles(titles);
  manager.append_score_titles(titles);
  EXPECT_EQ(titles, (std::vector<std::string>{"AP_RDS", "SLIDING_MEAN_AP_RDS", "NORMALIZED_SLIDING_MEAN_AP_RDS",
                                              "NORMALIZED_SLIDING_MEAN_AP_STD"}));
  // Starting from a non-empty string shows that the title is replaced and not appended to.
  std::string title = "old";
  manager.setup_score_title(title);
  EXPECT_EQ(title, "SLIDING_MEAN_AP_RDS");
}

TEST(ManagerSlidingMeans, MeansOverFullWindowsAndZeroAfterThem) {
  // With window 2 the mean at position 1 is (1 + 2) / 2 = 1.5 for AP_RDS and (10 + 20) / 2 = 15
  // for AP_STD. Position 4 has no successor, so its window is incomplete and a mean of 0.0 is
  // recorded there.
  FragmentManager manager(2, profiles_of({{{"m", {1, 10}}}, {{"m", {2, 20}}}, {{"m", {3, 30}}}, {{"m", {4, 40}}}}));
  manager.compute_sliding_mean(false);
  auto copies = manager_profiles(manager, 1);
  const std::vector<float> expected_rds = {1.5f, 2.5f, 3.5f, 0.0f};
  const std::vector<float> expected_std = {15.0f, 25.0f, 35.0f, 0.0f};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(copies[k].get_score("SLIDING_MEAN_AP_RDS", "m"), expected_rds[k]) << k;
    EXPECT_EQ(copies[k].get_score("SLIDING_MEAN_AP_STD", "m"), expected_std[k]) << k;
  }

  // Fewer profiles than the window: no full window, every mean 0.0.
  FragmentManager short_manager(5, profiles_of({{{"m", {1, 1}}}, {{"m", {2, 2}}}}));
  short_manager.compute_sliding_mean(false);
  for (auto& copy : manager_profiles(short_manager, 1)) EXPECT_EQ(copy.get_score("SLIDING_MEAN_AP_RDS", "m"), 0.0f);

  // Built without a window length, the manager cannot use the overload that relies on one and
  // throws. The overload taking a start and a length works on such a manager, as a later test
  // shows.
  FragmentManager no_window(profiles_of({{{"m", {1, 1}}}}));
  EXPECT_THROW(no_window.compute_sliding_mean(false), std::invalid_argument);
}

TEST(ManagerSlidingMeans, AfterNormalizationTheNormalizedScoresAreAveraged) {
  const std::vector<PositionScores> values = {{{"a", {1, 4}}, {"b", {2, 1}}, {"c", {5, 2}}},
                                              {{"a", {3, 3}}, {"b", {1, 9}}, {"c", {2, 3}}},
                                              {{"a", {8, 2}}, {"b", {4, 6}}, {"c", {6, 8}}}};
  FragmentManager manager(2, profiles_of(values));
  // Normalization has to come first, because compute_sliding_mean(true) averages the normalized
  // scores that this call stores.
  manager.normalize(std::vector<std::string>{"AP_RDS", "AP_STD"});
  manager.compute_sliding_mean(true);
  auto copies = manager_profiles(manager, 3);

  // (value - min) / (max - min) over the models of one position.
  const auto normalized = [&](std::size_t position, const std::string& model, bool rds) {
    // The starting extremes lie far outside the test data, so the first model replaces both. The
    // division that follows needs at least two different values per position, which holds for the
    // positions used here.
    float min = 1e9f, max = -1e9f;
    for (const auto& [name, pair] : values[position]) {
      min = std::min(min, rds ? pair.first : pair.second);
      max = std::max(max, rds ? pair.first : pair.second);
    }
    const auto& pair = values[position].at(model);
    return ((rds ? pair.first : pair.second) - min) / (max - min);
  };
  // Only positions 1 and 2 have a full window of two among three profiles, so the last one is not
  // compared.
  for (std::size_t k = 0; k < 2; ++k) {
    for (const std::string model : {"a", "b", "c"}) {
      // For model a, position 1 holds 1, 2 and 5, giving (1 - 1) / 4 = 0, and position 2 holds 3,
      // 1 and 2, giving (3 - 1) / 2 = 1. The expected mean is 0.5.
      EXPECT_FLOAT_EQ(copies[k].get_score("NORMALIZED_SLIDING_MEAN_AP_RDS", model),
                      (normalized(k, model, true) + normalized(k + 1, model, true)) / 2)
          << k << model;
      EXPECT_FLOAT_EQ(copies[k].get_score("NORMALIZED_SLIDING_MEAN_AP_STD", model),
                      (normalized(k, model, false) + normalized(k + 1, model, false)) / 2)
          << k << model;
    }
  }
  // The means of normalized scores go under their own titles only; the plain sliding mean must not
  // appear as a side effect.
  EXPECT_FALSE(copies[0].is_model_exist("a", "SLIDING_MEAN_AP_RDS"));
}

TEST(ManagerSlidingMeans, OneProfileOverAGivenRange) {
  FragmentManager manager(profiles_of({{{"m", {1, 1}}}, {{"m", {2, 4}}}, {{"m", {4, 6}}}, {{"m", {9, 9}}}}));
  // The start is a zero-based index and the last argument a length, so this covers positions 2 to
  // 4: (2 + 4 + 9) / 3 = 5 for AP_RDS and (4 + 6 + 9) / 3 for AP_STD. The result is stored in the
  // starting profile alone.
  manager.compute_sliding_mean(false, 1, 3);
  auto copies = manager_profiles(manager, 1);
  EXPECT_FLOAT_EQ(copies[1].get_score("SLIDING_MEAN_AP_RDS", "m"), 5.0f);
  EXPECT_FLOAT_EQ(copies[1].get_score("SLIDING_MEAN_AP_STD", "m"), 19.0f / 3);
  for (const std::size_t k : {0, 2, 3}) EXPECT_FALSE(copies[k].is_model_exist("m", "SLIDING_MEAN_AP_RDS")) << k;

  // Three ways to leave the four profiles: a range that starts inside but ends at 2 + 3 = 5, a
  // start at index 4 just past the end, and a length of zero.
  EXPECT_THROW(manager.compute_sliding_mean(false, 2, 3), std::out_of_range);
  EXPECT_THROW(manager.compute_sliding_mean(false, 4, 1), std::out_of_range);
  EXPECT_THROW(manager.compute_sliding_mean(false, 0, 0), std::out_of_range);
}

TEST(ManagerNormalization, PerPositionAndOverAllPositionsWithZero) {
  FragmentManager manager(profiles_of({{{"a", {2, 0}}, {"b", {4, 0}}}, {{"a", {3, 0}}, {"b", {6, 0}}}}));
  manager.normalize("AP_RDS");
  auto copies = manager_profiles(manager, 2);
  // Within position 2 the scores 3 and 6 map to 0 and 1. Asking for a score without a model name
  // returns the values of the models at that position, here a and then b.
  EXPECT_EQ(copies[1].get_score("NORMALIZED_AP_RDS"), (std::vector<float>{0.0f, 1.0f}));
  // The global range is 0 to 6.
  EXPECT_FLOAT_EQ(copies[1].get_score("GLOBAL_NORMALIZED_AP_RDS", "a"), 0.5f);
  // Zero belongs to the global range even though the lowest score is 2. Without it, b at position
  // 1 would give (4 - 2) / (6 - 2) = 0.5 instead of 4 / 6.
  EXPECT_FLOAT_EQ(copies[0].get_score("GLOBAL_NORMALIZED_AP_RDS", "b"), 4.0f / 6);
}

TEST(ManagerNormalization, MissingDataAndTitles) {
  // Normalizing a single title ends the process when there are no profiles or the title is empty,
  // so both cases need a child process.
  const auto no_profiles =
      run_in_child(TempDir().path(), [] { FragmentManager(std::vector<ResidueProfile>{}).normalize("AP_RDS"); });
  EXPECT_EQ(no_profiles.exit_status, 1);
  EXPECT_EQ(no_profiles.err, "fatal: src/FragmentManager 153  data is not available.\n");
  const auto no_title = run_in_child(TempDir().path(), [] {
    FragmentManager(profiles_of({{{"a", {1, 1}}}})).normalize("");
  });
  EXPECT_EQ(no_title.exit_status, 1);
  EXPECT_EQ(no_title.err, "fatal: src/FragmentManager 153  score titles are missing.\n");

  // The first position has a model and the second has none, which makes the single-title overload
  // throw an exception instead of ending the process.
  FragmentManager without_models(profiles_of({{{"a", {1, 1}}}, {}}));
  try {
    without_models.normalize("AP_RDS");
    FAIL() << "a profile without models must stop the normalisation";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), " normalziation of AP_RDS is stopped.");
  }

  FragmentManager empty(std::vector<ResidueProfile>{});
  // The overload taking a list of titles throws on missing profiles or an empty list, unlike the
  // single-title one, which exits with status 1.
  EXPECT_THROW(empty.normalize(std::vector<std::string>{"AP_RDS"}), std::runtime_error);
  FragmentManager some(profiles_of({{{"a", {1, 1}}}}));
  EXPECT_THROW(some.normalize(std::vector<std::string>{}), std::runtime_error);

  // The return value is carried out of the child as its exit status: 2 for true, 0 for false.
  // Status 0 therefore means the call reported failure, not success.
  const auto warned = run_in_child(TempDir().path(), [&] {
    std::exit(without_models.normalize(std::vector<std::string>{"AP_RDS", "AP_STD"}) ? 2 : 0);
  });
  EXPECT_EQ(warned.exit_status, 0);
  // Comparing the whole of stderr also shows that work stops at the first failing title, since no
  // second warning for AP_STD follows.
  EXPECT_EQ(warned.err, "warning: src/FragmentManager 189  normalziation of AP_RDS is stopped.\n");
}

// A few decoys of the 1CTF set, loaded as the driver loads its models.
struct DecoySet {
  TempDir dir;
  PoseMap poses;
  std::vector<ResidueProfile> profiles;
  // Kept in the order of the list file. The tests derive model names and reference coordinates
  // from these paths.
  std::vector<fs::path> files;

  DecoySet() {
    const auto all = test_support::model_files("ctf_decoys_629");
    std::string list;
    // Five indices, 157 apart, spread the sample from the first to the last of 629 files. The at()
    // calls throw if the directory yields fewer files than that.
    for (const std::size_t k : {0, 157, 314, 471, 628}) {
      files.push_back(all.at(k));
      list += all.at(k).string() + "\n";
    }
    test_support::write_file(dir / "models.list", list);
    // Fills both containers: poses by model name, and one profile per residue that registers the
    // models. The RMSD calls need the two to agree on the names.
    FileIO().read_poses((dir / "models.list").string(), poses, profiles);
  }
};

std::string native_path() { return (test_support::shared_data() / "ctf_decoys_629" / "native_1ctf.pdb").string(); }

// The file name without its extension is the key under which the poses and profiles know a model,
// so the lookups in the tests depend on it.
std::string model_name(const fs::path& file) { return file.stem().string(); }

// Here first is a zero-based index, so residue 10 is passed as 9. Both vectors must hold at least
// first + length points, because the iterators are not checked.
double reference_rmsd(const std::vector<test_support::Point>& a, const std::vector<test_support::Point>& b,
                      std::size_t first, std::size_t length) {
  return test_support::kabsch_rmsd({a.begin() + first, a.begin() + first + length},
                                   {b.begin() + first, b.begin() + first + length});
}

TEST(ManagerNativeRmsd, WindowRmsdsMatchAnIndependentSuperposition) {
  DecoySet decoys;
  ASSERT_EQ(decoys.profiles.size(), 68u);
  const unsigned long w = 17;
  FragmentManager manager(w, decoys.profiles);

  // Without a native structure nothing is measured.
  manager.compute_carmsd2native(decoys.profiles, decoys.poses);
  EXPECT_FALSE(decoys.profiles[0].is_model_exist(model_name(decoys.files[0]), "FRAGMENT_RMSD"));

  // The native structure must be set before the RMSD call; without it the call above returned and
  // left the profiles without a FRAGMENT_RMSD record.
  manager.set_native_pose(native_path());
  manager.compute_carmsd2native(decoys.profiles, decoys.poses);
  const auto native_ca = test_support::read_ca(native_path());
  ASSERT_EQ(native_ca.size(), 68u);
  for (const fs::path& file : decoys.files) {
    const std::string name = model_name(file);
    const auto model_ca = test_support::read_ca(file);
    // Every window that fits into the 68 residues is measured: positions 1 to 52.
    for (std::size_t pos = 1; pos <= 52; ++pos) {
      ASSERT_TRUE(decoys.profiles[pos - 1].is_model_exist(name, "FRAGMENT_RMSD")) << name << " " << pos;
      EXPECT_NEAR(decoys.profiles[pos - 1].get_score("FRAGMENT_RMSD", name),
                  reference_rmsd(native_ca, model_ca, pos - 1, w), 1e-3)
          << name << " " << pos;
    }
    // Index 52 is position 53, whose window would need residue 69. It gets no record at all, in
    // contrast to the sliding means, which store 0.0 for incomplete windows.
    EXPECT_FALSE(decoys.profiles[52].is_model_exist(name, "FRAGMENT_RMSD")) << name;
  }

  const auto printed =
      run_in_child(decoys.dir.path(), [&] { manager.compute_carmsd2native(decoys.profiles, decoys.poses); });
  EXPECT_EQ(printed.out, "computing ca-rsmsd with crystal structures...\n");
}

TEST(ManagerNativeRmsd, ModelsOfAnotherLengthOrMissingEndTheProcess) {
  DecoySet decoys;
  FragmentManager manager(17, decoys.profiles);
  manager.set_native_pose(native_path());
  const std::string name = model_name(decoys.files[1]);

  PoseMap short_model = decoys.poses;
  // Keeps residues 1 to 60 of the decoy, while the profiles still cover 68, so the model no longer
  // matches them.
  short_model[name] = core::pose::Pose(decoys.poses[name], 1, 60);
  const auto shorter =
      run_in_child(decoys.dir.path(), [&] { manager.compute_carmsd2native(decoys.profiles, short_model); });
  EXPECT_EQ(shorter.exit_status, 1);
  ASSERT_EQ(lines(shorter.err).size(), 1u) << shorter.err;
  // Just the prefix is compared, leaving the number after the file name open; the reason is
  // checked separately by searching the text.
  EXPECT_TRUE(shorter.err.starts_with("fatal: src/FragmentManager ")) << shorter.err;
  EXPECT_NE(shorter.err.find("model " + name + " has 60 residues, but there are 68 residue profiles"),
            std::string::npos)
      << shorter.err;

  PoseMap missing = decoys.poses;
  // The profiles still register this model, so the lookup fails at the first one, which is why the
  // message names residue 1.
  missing.erase(name);
  const auto absent = run_in_child(decoys.dir.path(), [&] { manager.compute_carmsd2native(decoys.profiles, missing); });
  EXPECT_EQ(absent.exit_status, 1);
  EXPECT_NE(absent.err.find("model " + name + " of residue 1 is not among the given models"), std::string::npos)
      << absent.err;
}

TEST(ManagerNativeRmsd, LocalRmsdOfTheFirstProfileOfASegment) {
  DecoySet decoys;
  const unsigned long first = 10, length = 12;
  // Takes indices 9 to 20, which are residues 10 to 21. The profiles keep their original residue
  // numbers.
  std::vector<ResidueProfile> segment(decoys.profiles.begin() + (first - 1),
                                      decoys.profiles.begin() + (first - 1 + length));
  FragmentManager manager(length, segment);
  manager.set_native_pose(native_path());
  const auto printed = run_in_child(decoys.dir.path(), [&] { manager.compute_local_carmsd(segment, decoys.poses); });
  EXPECT_EQ(printed.out, "  computing local ca-rsmsd...\n");

  // Repeated in this process because the scores written by the child stay in the child.
  manager.compute_local_carmsd(segment, decoys.poses);
  const auto native_ca = test_support::read_ca(native_path());
  for (const fs::path& file : decoys.files) {
    const std::string name = model_name(file);
    // The reference window starts at residue 10 of the full native chain, so the segment's place
    // must come from the residue numbers and not from its index in the vector.
    EXPECT_NEAR(segment[0].get_score("FRAGMENT_RMSD", name),
                reference_rmsd(native_ca, test_support::read_ca(file), first - 1, length), 1e-3)
        << name;
    // A segment is measured as one fragment, so just its first profile receives the value.
    EXPECT_FALSE(segment[1].is_model_exist(name, "FRAGMENT_RMSD"));
  }

  std::vector<ResidueProfile> none;
  const auto empty = run_in_child(decoys.dir.path(), [&] { manager.compute_local_carmsd(none, decoys.poses); });
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_TRUE(empty.err.starts_with("fatal: src/FragmentManager ")) << empty.err;
  EXPECT_NE(empty.err.find("no profiles"), std::string::npos) << empty.err;
}

TEST(ManagerScoreTables, FirstBlocksOrAllBlocks) {
  FragmentManager manager(profiles_of({{{"a", {1, 2}}, {"b", {3, 4}}}, {{"a", {5, 6}}, {"b", {7, 8}}}}));
  std::vector<ResidueProfile> selected = profiles_of({{{"a", {1, 2}}}, {{"b", {7, 8}}}});
  // This record exists in the selection and not in the manager, which lets the expected text show
  // which of the two each block was written from.
  selected[0].append_score("a", "FRAGMENT_RMSD", 0.5f);

  std::ostringstream first_only;
  manager.write_scores(first_only, selected, "AP_STD", false);
  // The header and the first block come from the manager's own profile with both of its scores.
  // The block after the blank lines comes from the selection and shows the requested AP_STD, 2.00,
  // followed by FRAGMENT_RMSD, 0.50.
  EXPECT_EQ(first_only.str(),
            "AP_RDS, AP_STD, \n"
            "Residue number: 1\n"
            "   a    1.00   2.00\n"
            "   b    3.00   4.00\n"
            "\n\n"
            "Residue number: 1\n"
            "   a    2.00   0.50\n"
            "\n\n");

  std::ostringstream all;
  manager.write_scores(all, selected, "AP_STD", true);
  const auto all_lines = lines(all.str());
  // Two manager profiles and two selected ones make four blocks when all are requested.
  EXPECT_EQ(std::count_if(all_lines.begin(), all_lines.end(),
                          [](const std::string& line) { return line.starts_with("Residue number: "); }),
            4);
  // The second selected profile has no FRAGMENT_RMSD record, so its row ends after the AP_STD
  // value.
  EXPECT_TRUE(all.str().ends_with("Residue number: 2\n   b    8.00\n\n\n")) << all.str();
}

TEST(ManagerScoreTables, NothingToWriteOrAFailedStreamEndTheProcess) {
  const std::vector<ResidueProfile> selected = profiles_of({{{"a", {1, 2}}}});
  // The selection is valid here, so the failure can come only from the manager's lack of profiles.
  // The next case reverses the roles.
  const auto no_profiles = run_in_child(TempDir().path(), [&] {
    std::ostringstream out;
    FragmentManager(std::vector<ResidueProfile>{}).write_scores(out, selected, "AP_RDS", true);
  });
  EXPECT_EQ(no_profiles.exit_status, 1);
  EXPECT_EQ(no_profiles.err, "fatal: src/FragmentManager 217 there are no profiles to write the scores of.\n");

  const auto no_selection = run_in_child(TempDir().path(), [&] {
    std::ostringstream out;
    FragmentManager(selected).write_scores(out, {}, "AP_RDS", false);
  });
  EXPECT_EQ(no_selection.exit_status, 1);
  EXPECT_EQ(no_selection.err,
            "fatal: src/FragmentManager 217 there are no selected profiles to write the scores of.\n");

  const auto failed = run_in_child(TempDir().path(), [&] {
    std::ostringstream out;
    // Setting badbit beforehand makes every insertion fail without throwing, so the failure is
    // noticed only if the stream state is checked.
    out.setstate(std::ios::badbit);
    FragmentManager(selected).write_scores(out, selected, "AP_RDS", true);
  });
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, "fatal: src/FragmentManager 217 the score tables could not be written.\n");
}

TEST(ManagerTopModels, LowestModelsByCount) {
  FragmentManager manager(profiles_of({{{"a", {3, 0}}, {"b", {1, 0}}, {"c", {2, 0}}}, {{"a", {0, 0}}, {"b", {5, 0}}}}));
  // The first selection number, 7, exceeds the models available, yet two are returned below: in
  // this overload the count argument decides.
  manager.set_selection_number(7, 1, 1);
  // Three profiles are placed in the output beforehand to show that the call replaces its
  // contents; afterwards two remain, one per position.
  std::vector<ResidueProfile> out(3);
  // The unsigned 2ul selects the overload that takes a number of models, while a float argument
  // selects the cutoff search.
  const auto printed =
      run_in_child(TempDir().path(), [&] { manager.get_top_models_for_each_position(out, 2ul, "AP_RDS"); });
  EXPECT_EQ(printed.out, "# of best candidates: 2 using AP_RDS\n");
  manager.get_top_models_for_each_position(out, 2ul, "AP_RDS");
  ASSERT_EQ(out.size(), 2u);
  // Lower scores rank first: b has 1 and c has 2, so a with 3 is dropped, and the result is in
  // rank order, not in the order of entry.
  EXPECT_EQ(out[0].get_model_ids(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(out[1].get_model_ids(), (std::vector<std::string>{"a", "b"}));
}

TEST(ManagerTopModels, CutoffRaisedInStepsUntilEnoughModelsQualify) {
  FragmentManager manager(
      profiles_of({{{"a", {0.5f, 0}}, {"b", {1.12f, 0}}, {"c", {3.0f, 0}}}, {{"a", {0.1f, 0}}, {"b", {0.2f, 0}}}}));
  // The first number is the minimum of models per position, as the warnings confirm. At cutoff 1.0
  // position 1 offers only a, so the search has to widen.
  manager.set_selection_number(2, 1, 2);
  std::vector<ResidueProfile> out;
  const auto printed =
      run_in_child(TempDir().path(), [&] { manager.get_top_models_for_each_position(out, 1.0f, "AP_RDS"); });
  EXPECT_EQ(printed.exit_status, 0);
  const std::string too_few = "  warning: src/Residue 355 # models are less than 2 for residue 1\n";
  // Each attempt that falls short warns before the cutoff grows by 0.05. Model b, at 1.12, is
  // missed at 1.0, 1.05 and 1.1 and accepted at 1.15, so there are three rounds. Position 2
  // satisfies the first cutoff and adds no warning.
  EXPECT_EQ(printed.err, too_few + "  warning: new threhold is 1.05\n" + too_few + "  warning: new threhold is 1.1\n" +
                             too_few + "  warning: new threhold is 1.15\n");
  // The summary reports the cutoff that was passed in, 1, and not the raised 1.15.
  EXPECT_EQ(printed.out, "  cutoff used for AP_RDS:  1\n  quried 2 fragments out of 2 fragments.\n");

  manager.get_top_models_for_each_position(out, 1.0f, "AP_RDS");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].get_model_ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(out[1].get_model_ids(), (std::vector<std::string>{"a", "b"}));
}

TEST(ManagerTopModels, CutoffSearchEndsWhenNoThresholdCanQualify) {
  FragmentManager manager(profiles_of({{{"a", {0.5f, 0}}, {"b", {1.2f, 0}}}, {{"a", {0.1f, 0}}, {"b", {0.2f, 0}}}}));
  // Three models are demanded where each position has two, so no cutoff can meet the demand and
  // the search must stop by itself.
  manager.set_selection_number(3, 1, 3);
  std::vector<ResidueProfile> out;
  const auto result =
      run_in_child(TempDir().path(), [&] { manager.get_top_models_for_each_position(out, 1.0f, "AP_RDS"); });
  EXPECT_EQ(result.exit_status, 1);
  // Raised up to 1.2, where both models of position 1 are taken and more cannot follow.
  const std::string too_few = "  warning: src/Residue 355 # models are less than 3 for residue 1\n";
  // The shortage is reported five times but the cutoff is raised four times: after 1.2 both models
  // are in, and the search gives up instead of trying again.
  const std::string retries = too_few + "  warning: new threhold is 1.05\n" + too_few +
                              "  warning: new threhold is 1.1\n" + too_few + "  warning: new threhold is 1.15\n" +
                              too_few + "  warning: new threhold is 1.2\n" + too_few;
  ASSERT_TRUE(result.err.starts_with(retries)) << result.err;
  // What remains after the expected retries must be the single fatal line, which rules out further
  // attempts.
  const auto fatal = result.err.substr(retries.size());
  EXPECT_EQ(lines(fatal).size(), 1u) << fatal;
  EXPECT_TRUE(fatal.starts_with("fatal: src/FragmentManager ")) << fatal;
  for (const std::string part : {"selects 3 models", "AP_RDS", "residue 1", "registers 2 models"}) {
    EXPECT_NE(fatal.find(part), std::string::npos) << part << " in " << fatal;
  }
  // The cutoff summary seen in the successful case is not printed when the search fails.
  EXPECT_EQ(result.out, "");
}

}  // namespace
