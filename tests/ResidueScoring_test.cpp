/*
 * Checks how a ResidueProfile stores, prints, ranks, normalizes and sums the scores of the models
 * at one position. The profile_of helpers fill a profile, and the tests read the values back by
 * title, in the order of the model names. Derived values go under new titles made from the old
 * one, such as NORMALIZED_AP_RDS or SLIDING_MEAN_AP_RDS, so the input scores stay readable. Calls
 * expected to print to the standard streams or to end the process run in a child process, whose
 * exit status and output are compared.
 */
#include "road/Residue.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::run_in_child;
using test_support::TempDir;
using Scores = ResidueProfile::ModelScores;

// A profile of position pos registering each model with the value of one title.
ResidueProfile profile_of(unsigned long pos, const std::string& title, const Scores& values) {
  ResidueProfile profile(pos);
  // The position passed has to be the profile's own, because an update for another position is
  // ignored.
  for (const auto& [model, value] : values) profile.update(pos, model, title, value);
  return profile;
}

// The same with two titles per model.
ResidueProfile profile_of(unsigned long pos, const std::map<std::string, std::pair<float, float>>& values,
                          const std::string& first = "AP_RDS", const std::string& second = "AP_STD") {
  ResidueProfile profile(pos);
  for (const auto& [model, pair] : values) {
    profile.update(pos, model, first, pair.first);
    profile.update(pos, model, second, pair.second);
  }
  return profile;
}

std::vector<std::string> lines(const std::string& text) { return test_support::split_lines(text); }

TEST(ProfilePrinting, TitleLineBlocksAndShow) {
  ResidueProfile profile = profile_of(4, {{"m2", {1.5f, 0.25f}}, {"m1", {-1.0f, 10.0f}}});
  // Only m1 gets a third score, so that rows of unequal length are printed.
  profile.append_score("m1", "FRAGMENT_RMSD", 0.75f);
  std::ostringstream out;
  profile.write_score_title(out);
  profile.write_rsd_scores(out, "");
  // The rows now start at AP_STD: m1 loses its -1.00 and keeps 10.00 and 0.75, the titles from
  // there on.
  profile.write_rsd_scores(out, "AP_STD");
  EXPECT_EQ(out.str(),
            "AP_RDS, AP_STD, FRAGMENT_RMSD, \n"
            "Residue number: 4\n"
            "   m1   -1.00  10.00   0.75\n"
            "   m2    1.50   0.25\n"
            "\n"
            "Residue number: 4\n"
            "   m1   10.00   0.75\n"
            "   m2    0.25\n"
            "\n");

  const auto shown = run_in_child(TempDir().path(), [&] {
    profile.show();
    // A profile without models prints nothing, not even its position, so the expected text ends
    // with m2.
    ResidueProfile(9).show();
  });
  EXPECT_EQ(shown.out,
            "rsd pos: 4\n"
            "   m1  AP_RDS: -1  AP_STD: 10  FRAGMENT_RMSD: 0.75 \n"
            "   m2  AP_RDS: 1.5  AP_STD: 0.25 \n");

  std::ostringstream empty;
  ResidueProfile(9).write_score_title(empty);
  ResidueProfile(9).write_rsd_scores(empty, "");
  EXPECT_EQ(empty.str(), "");
}

TEST(ProfileScores, SumOfValuesDecidesTheMapForm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The result is false when the sum is 0 or less: 1.0 and -1.0 give 0 and false, 1.0 and -0.5
  // give 0.5 and true. A NaN sum is not at or below 0 and gives true; a check written as sum > 0
  // would turn that case round.
  const std::vector<std::pair<Scores, bool>> cases = {
      {{{"a", 1.0f}, {"b", 2.0f}}, true},    {{{"a", 1.0f}, {"b", -0.5f}}, true}, {{{"a", 1.0f}, {"b", -1.0f}}, false},
      {{{"a", -1.0f}, {"b", -1.0f}}, false}, {{{"a", nan}, {"b", -1.0f}}, true},  {{}, false},
  };
  for (const auto& [values, positive] : cases) {
    ResidueProfile profile = profile_of(1, "AP_RDS", values);
    // The stale entry must be gone afterwards: get_score replaces the content of the map and does
    // not add to it.
    Scores read{{"stale", 1.0f}};
    EXPECT_EQ(profile.get_score("AP_RDS", read), positive);
    EXPECT_EQ(read.size(), values.size());
  }
  ResidueProfile profile = profile_of(1, "AP_RDS", {{"a", 1.0f}});
  Scores read;
  EXPECT_FALSE(profile.get_score("", read));
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(profile.get_modelnscore("").empty());
  // Reading an absent title enters it with 0.0.
  EXPECT_EQ(profile.get_modelnscore("CA_RMSD"), (Scores{{"a", 0.0f}}));
  EXPECT_TRUE(profile.is_model_exist("a", "CA_RMSD"));
}

TEST(ProfileRanking, SortByValueIsAscendingWithTiesInNameOrder) {
  ResidueProfile::ScoreRanking sorted{{"stale", 0.0f}};
  // The models b and d share 2.0 and come out as b, d although d is listed first here.
  ResidueProfile::sort_by_value({{"d", 2.0f}, {"a", 3.0f}, {"c", -1.0f}, {"b", 2.0f}}, sorted);
  EXPECT_EQ(sorted, (ResidueProfile::ScoreRanking{{"c", -1.0f}, {"b", 2.0f}, {"d", 2.0f}, {"a", 3.0f}}));
  ResidueProfile::sort_by_value({}, sorted);
  EXPECT_TRUE(sorted.empty());
  EXPECT_TRUE(ResidueProfile::comp{}({"z", 1.0f}, {"a", 2.0f}));
  // Equal values do not compare as less although a sorts before z, so comp takes no account of
  // names. It cannot put ties in name order by itself; that takes a sort that keeps the order of
  // the input.
  EXPECT_FALSE(ResidueProfile::comp{}({"a", 2.0f}, {"z", 2.0f}));
}

TEST(ProfileRanking, LowestModelsByCount) {
  ResidueProfile profile = profile_of(3, "AP_RDS", {{"a", 5.0f}, {"b", 1.0f}, {"c", 3.0f}});
  EXPECT_EQ(profile.get_model_n_sorted_score("AP_RDS", 2), (Scores{{"b", 1.0f}, {"c", 3.0f}}));
  EXPECT_TRUE(profile.get_model_n_sorted_score("", 2).empty());

  // The ul suffix picks the overload that takes a count. A float in the same place is a cutoff.
  ResidueProfile top = profile.sort_by_score("AP_RDS", 1ul);
  EXPECT_EQ(top.get_rsd_pos(), 3u);
  EXPECT_EQ(top.get_model_ids(), std::vector<std::string>{"b"});

  // n of 0 or above the number of models takes them all after a warning.
  for (const unsigned long n : {0ul, 4ul}) {
    // Exit codes 2 and 3 tell which of the two calls failed. Each call warns once, hence the two
    // equal lines of output.
    const auto result = run_in_child(TempDir().path(), [&] {
      if (profile.get_model_n_sorted_score("AP_RDS", n).size() != 3) std::exit(2);
      if (profile.sort_by_score("AP_RDS", n).get_size() != 3) std::exit(3);
    });
    EXPECT_EQ(result.exit_status, 0) << n;
    EXPECT_EQ(result.out, "warning: no proper value for top N.\nwarning: no proper value for top N.\n");
  }
}

TEST(ProfileRanking, ModelsAtOrBelowACutoff) {
  ResidueProfile profile = profile_of(3, {{"a", {1.0f, 9.0f}}, {"b", {3.0f, 8.0f}}, {"c", {5.0f, 7.0f}}});
  // The first argument is the least number of models that a cutoff has to leave.
  profile.set_selection_number(2, 0, 0);
  bool ok = false;
  // With a cutoff of 3.0, a at 1.0 and b at exactly 3.0 are taken and c at 5.0 is not. That makes
  // two models, which just meets the minimum.
  ResidueProfile taken = profile.sort_by_score("AP_RDS", 3.0f, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(taken.get_rsd_pos(), 3u);
  EXPECT_EQ(taken.get_model_ids(), (std::vector<std::string>{"a", "b"}));
  // The records are copied whole.
  EXPECT_EQ(taken.get_score("AP_STD", "b"), 8.0f);
  EXPECT_EQ(profile.sort_by_score("AP_RDS", 3.0f).get_size(), 2u);

  // Now the same two models are too few. The overload with a bool clears it, warns and returns an
  // empty profile that keeps the position; the one without a bool ends the process.
  profile.set_selection_number(3, 0, 0);
  const auto warned = run_in_child(TempDir().path(), [&] {
    bool child_ok = true;
    const ResidueProfile none = profile.sort_by_score("AP_RDS", 3.0f, child_ok);
    std::exit(child_ok || none.get_size() != 0 || none.get_rsd_pos() != 3 ? 2 : 0);
  });
  EXPECT_EQ(warned.exit_status, 0);
  EXPECT_EQ(warned.err, "  warning: src/Residue 355 # models are less than 3 for residue 3\n");

  const auto fatal = run_in_child(TempDir().path(), [&] { profile.sort_by_score("AP_RDS", 3.0f); });
  EXPECT_EQ(fatal.exit_status, 1);
  EXPECT_EQ(fatal.err, "fatal: src/Residue 326 # models are not less than 3 for residue 3\n");
}

TEST(ProfileRanking, ModelNamesNearGivenValues) {
  ResidueProfile profile = profile_of(1, "AP_RDS", {{"a", 5.0f}, {"b", 3.0f}, {"c", 3.05f}});
  const auto result = run_in_child(TempDir().path(), [&] {
    // For 3.1 the answer is b at 3.0 although c at 3.05 is nearer, so the result is not the
    // closest model. For 10.0 no name is added, so the names can be fewer than the values and do
    // not line up with them by index.
    const auto names = profile.get_modelnames("AP_RDS", {3.1f, 10.0f, 4.95f});
    std::exit(names == std::vector<std::string>{"b", "a"} ? 0 : 2);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "APRDS is found b 3.1\nAPRDS is found a 4.95\n");
}

TEST(ProfileNormalization, OwnRangeOfThePosition) {
  ResidueProfile profile = profile_of(2, "AP_RDS", {{"a", 1.0f}, {"b", 3.0f}, {"c", 5.0f}});
  ASSERT_TRUE(profile.normalize_score("AP_RDS"));
  // The lowest score becomes 0 and the highest 1; b gives (3 - 1) / (5 - 1) = 0.5.
  EXPECT_EQ(profile.get_score("NORMALIZED_AP_RDS"), (std::vector<float>{0.0f, 0.5f, 1.0f}));
  // The range is kept under the title of the source scores, not under the normalized one.
  EXPECT_EQ(profile.get_min_scores().at("AP_RDS"), 1.0f);
  EXPECT_EQ(profile.get_max_scores().at("AP_RDS"), 5.0f);

  // One value for every model: every model is as good as the others.
  ResidueProfile flat = profile_of(2, "AP_RDS", {{"a", 4.0f}, {"b", 4.0f}});
  ASSERT_TRUE(flat.normalize_score("AP_RDS"));
  // The range is 0 wide here, and 0 / 0 would give NaN, so this case needs its own answer of zero.
  EXPECT_EQ(flat.get_score("NORMALIZED_AP_RDS"), (std::vector<float>{0.0f, 0.0f}));

  ResidueProfile empty(2);
  // Without models there is no range to take: the call returns false and stores no minimum. The
  // overload with a given range ends the process instead.
  EXPECT_FALSE(empty.normalize_score("AP_RDS"));
  EXPECT_TRUE(empty.get_min_scores().empty());
}

TEST(ProfileNormalization, GivenRange) {
  ResidueProfile profile = profile_of(2, "AP_RDS", {{"a", 1.0f}, {"b", 3.0f}, {"c", 5.0f}});
  ASSERT_TRUE(profile.normalize_score(0.0f, 10.0f, "AP_RDS"));
  // In the range 0 to 10, a score of 3.0 becomes 0.3. The title differs from that of the
  // position's own range, so one form does not overwrite the other.
  EXPECT_EQ(profile.get_score("GLOBAL_NORMALIZED_AP_RDS"), (std::vector<float>{0.1f, 0.3f, 0.5f}));
  // Equal ends are accepted and give zeros, which replace the values of the call before under the
  // same title.
  ASSERT_TRUE(profile.normalize_score(3.0f, 3.0f, "AP_RDS"));
  EXPECT_EQ(profile.get_score("GLOBAL_NORMALIZED_AP_RDS"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(ProfileNormalization, GivenRangeFailuresEndTheProcess) {
  ResidueProfile profile = profile_of(2, "AP_RDS", {{"a", 1.0f}});
  // A minimum above the maximum ends the process with status 1, although the text calls itself a
  // warning.
  const auto reversed = run_in_child(TempDir().path(), [&] { profile.normalize_score(5.0f, 1.0f, "AP_RDS"); });
  EXPECT_EQ(reversed.exit_status, 1);
  EXPECT_EQ(reversed.err, "warning: src/Residue 546  unequal possibilities.\n");

  ResidueProfile empty(2);
  const auto no_data = run_in_child(TempDir().path(), [&] { empty.normalize_score(0.0f, 1.0f, "AP_RDS"); });
  EXPECT_EQ(no_data.exit_status, 1);
  EXPECT_EQ(no_data.err, "warning: src/Residue 546  no data for normalization.\n");
}

TEST(ProfileSlidingSums, AccumulateWhilePositiveAndRestartOtherwise) {
  // Positive scores: the sums run over all added positions.
  ResidueProfile first = profile_of(1, {{"a", {1.0f, 0.5f}}, {"b", {2.0f, 1.0f}}});
  ResidueProfile second = profile_of(2, {{"a", {3.0f, 0.5f}}, {"b", {4.0f, 1.0f}}});
  ResidueProfile third = profile_of(3, {{"a", {5.0f, 0.5f}}, {"b", {6.0f, 1.0f}}});
  first += second;
  first += third;
  // Model a gathers 1 + 3 + 5 = 9 and b gathers 2 + 4 + 6 = 12. Despite the title these are still
  // sums; they become means when /= divides them.
  EXPECT_EQ(first.get_score("SLIDING_MEAN_AP_RDS"), (std::vector<float>{9.0f, 12.0f}));
  EXPECT_EQ(first.get_score("SLIDING_MEAN_AP_STD"), (std::vector<float>{1.5f, 3.0f}));
  // The divisor is the number of positions summed, the profile's own included: 9 / 3 = 3 and 12 /
  // 3 = 4.
  first /= 3.0f;
  EXPECT_EQ(first.get_score("SLIDING_MEAN_AP_RDS"), (std::vector<float>{3.0f, 4.0f}));
  EXPECT_EQ(first.get_score("AP_RDS"), (std::vector<float>{1.0f, 2.0f}));

  // Placeholder scores of -1: the running sums are never positive, so each
  // step starts again from the profile's own values.
  ResidueProfile placeholder = profile_of(1, {{"a", {-1.0f, -1.0f}}, {"b", {-1.0f, -1.0f}}});
  ResidueProfile next = profile_of(2, {{"a", {-1.0f, -1.0f}}, {"b", {-1.0f, -1.0f}}});
  ResidueProfile last = profile_of(3, {{"a", {-1.0f, -1.0f}}, {"b", {-1.0f, -1.0f}}});
  placeholder += next;
  placeholder += last;
  // The first step gives -1 + -1 = -2. As that is not positive, the second step starts from -1
  // again and also ends at -2, not at the -3 of a full sum.
  EXPECT_EQ(placeholder.get_score("SLIDING_MEAN_AP_RDS"), (std::vector<float>{-2.0f, -2.0f}));
}

TEST(ProfileSlidingSums, ModelsMissingOnTheOtherSideAddZero) {
  ResidueProfile first = profile_of(1, {{"a", {1.0f, 1.0f}}, {"b", {2.0f, 2.0f}}});
  ResidueProfile other = profile_of(2, {{"a", {3.0f, 3.0f}}, {"c", {7.0f, 7.0f}}});
  // Model a gets 1 + 3 = 4, b finds no partner and stays at 2, and c is not taken in. The names
  // may differ, but both sides must hold the same number of models.
  first += other;
  EXPECT_EQ(first.get_model_ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first.get_score("SLIDING_MEAN_AP_RDS"), (std::vector<float>{4.0f, 2.0f}));
}

TEST(ProfileSlidingSums, AfterNormalizationTheNormalizedMeansAreFormed) {
  ResidueProfile first = profile_of(1, {{"a", {0.2f, 0.4f}}}, "NORMALIZED_AP_RDS", "NORMALIZED_AP_STD");
  ResidueProfile second = profile_of(2, {{"a", {0.6f, 0.8f}}}, "NORMALIZED_AP_RDS", "NORMALIZED_AP_STD");
  // With this set, += reads the NORMALIZED titles and writes NORMALIZED_SLIDING_MEAN ones: (0.2 +
  // 0.6) / 2 = 0.4 and (0.4 + 0.8) / 2 = 0.6.
  first.set_slide_after_normalization(true);
  first += second;
  first /= 2.0f;
  EXPECT_FLOAT_EQ(first.get_score("NORMALIZED_SLIDING_MEAN_AP_RDS", "a"), 0.4f);
  EXPECT_FLOAT_EQ(first.get_score("NORMALIZED_SLIDING_MEAN_AP_STD", "a"), 0.6f);
  EXPECT_EQ(first.get_score_titles(),
            (std::vector<std::string>{"NORMALIZED_AP_RDS", "NORMALIZED_AP_STD", "NORMALIZED_SLIDING_MEAN_AP_RDS",
                                      "NORMALIZED_SLIDING_MEAN_AP_STD"}));
}

TEST(ProfileSlidingSums, DifferentModelCountsEndTheProcess) {
  ResidueProfile first = profile_of(4, {{"a", {1.0f, 1.0f}}, {"b", {1.0f, 1.0f}}});
  ResidueProfile other = profile_of(5, {{"a", {1.0f, 1.0f}}, {"b", {1.0f, 1.0f}}, {"c", {1.0f, 1.0f}}});
  const auto result = run_in_child(TempDir().path(), [&] { first += other; });
  EXPECT_EQ(result.exit_status, 1);
  ASSERT_EQ(lines(result.err).size(), 1u);
  // The number after src/Residue is left open; the message has to name both positions and their
  // model counts.
  EXPECT_TRUE(result.err.starts_with("fatal: src/Residue ")) << result.err;
  EXPECT_NE(result.err.find("residue 4 registers 2 models, residue 5 registers 3"), std::string::npos) << result.err;
}

std::string summary_line(ResidueProfile& profile) {
  std::ostringstream out;
  profile.dump_average_rmsd_to_native("FRAGMENT_RMSD", out);
  return out.str();
}

TEST(ProfileSummary, MinimumMaximumMeanCountAndMarker) {
  ResidueProfile profile = profile_of(7, "FRAGMENT_RMSD", {{"a", 1.0f}, {"b", 4.5f}, {"c", 2.0f}});
  // The mean is (1.0 + 4.5 + 2.0) / 3 = 2.50, and the 3 before the marker is the number of models.
  EXPECT_EQ(summary_line(profile), "Residue:     7       1.00        4.50        2.50    3 ** \n");

  // The marker changes around 25 models, so the counts lie on both sides of it and on it. Only the
  // ending with two stars has a blank before the line break.
  const std::vector<std::pair<int, std::string>> markers = {{24, " 24 ** \n"}, {25, " 25 ---\n"}, {26, " 26 ***\n"}};
  for (const auto& [count, ending] : markers) {
    Scores values;
    // The first model has 0.0, so the minimum column reads 0.00 for each count.
    for (int k = 0; k < count; ++k) values["m" + std::to_string(k)] = 0.5f * k;
    ResidueProfile many = profile_of(12345, "FRAGMENT_RMSD", values);
    const std::string line = summary_line(many);
    EXPECT_TRUE(line.starts_with("Residue: 12345       0.00 ")) << line;
    EXPECT_TRUE(line.ends_with(ending)) << line;
  }
  ResidueProfile empty(1);
  EXPECT_EQ(summary_line(empty), "");
}

}  // namespace
