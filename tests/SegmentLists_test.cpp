/*
 * Checks each stage from secondary structure letters to clustered segments: the consensus letter
 * and frequency per position, the runs of helix or strand cut from it, the joining of strands and
 * the selection of residue profiles. The early tests feed short hand-written letter strings to one
 * stage at a time and compare printed text as well as results. The last test runs the whole
 * pipeline on real model sets and compares it with a separate consensus computed here from
 * mkdssp's letters. Both sides must break ties, divide and format numbers alike, since the
 * comparisons are exact.
 */
#include "segments/SegmentLists.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "road/FragmentManager.hh"
#include "startup/FileIO.hh"
#include "support/ca_coordinates.hh"
#include "support/in_child.hh"
#include "support/mkdssp.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using test_support::run_in_child;
using test_support::split_lines;
using test_support::TempDir;

// Consensus letters from a string, position 1 first, each with frequency 1
// unless given.
ConsensusLetters letters_of(const std::string& letters) {
  // The string index counts from 0 and positions from 1, so "LHH" becomes 1 L, 2 H, 3 H.
  ConsensusLetters consensus;
  for (std::size_t i = 0; i < letters.size(); ++i) consensus[static_cast<int>(i + 1)] = letters[i];
  return consensus;
}

// The upper bound is included, so ones(3) fills positions 1, 2 and 3, matching the keys that
// letters_of makes for three letters.
ConsensusFrequencies ones(std::size_t positions) {
  ConsensusFrequencies frequency;
  for (std::size_t i = 1; i <= positions; ++i) frequency[static_cast<int>(i)] = 1.0f;
  return frequency;
}

// The number of models is given apart from the strings because it is the divisor of the
// frequencies. Each printed line holds the letter, its count and its frequency.
struct ConsensusCase {
  const char* what;
  std::vector<std::string> strings;
  std::size_t models;
  std::string letters;
  std::vector<float> frequencies;
  std::string printed;
};

TEST(SegmentLists, ConsensusLetterAndFrequencyPerPosition) {
  // Ties go to the smallest character, and E sorts before H and H before L. In "HHE" with "H",
  // position 1 has two H out of two models, giving 1, while position 2 has one H, and the shorter
  // string still counts in the divisor, giving 0.5.
  const std::vector<ConsensusCase> cases = {
      {"helix against strand: the smaller letter", {"H", "E"}, 2, "E", {0.5f}, "E: 1 0.5\n"},
      {"three letters tied", {"H", "L", "E"}, 3, "E", {1.0f / 3.0f}, "E: 1 0.333333\n"},
      {"majority", {"HL", "HL", "EL"}, 3, "HL", {2.0f / 3.0f, 1.0f}, "H: 2 0.666667\nL: 3 1\n"},
      {"a model without letters still counts", {"HH", ""}, 2, "HH", {0.5f, 0.5f}, "H: 1 0.5\nH: 1 0.5\n"},
      {"shorter strings end early", {"HHE", "H"}, 2, "HHE", {1.0f, 0.5f, 0.5f}, "H: 2 1\nH: 1 0.5\nE: 1 0.5\n"},
      {"no letters at all", {"", ""}, 2, "", {}, ""},
  };
  for (const ConsensusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both maps start with an entry at position 99 that must be gone afterwards, which shows that
    // the results replace old content instead of being merged into it.
    ConsensusLetters consensus{{99, 'X'}};
    ConsensusFrequencies frequency{{99, 1.0f}};
    testing::internal::CaptureStdout();
    consensus_of(c.strings, c.models, consensus, frequency);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(consensus, letters_of(c.letters));
    ConsensusFrequencies expected;
    // The map comparison is exact, so the expected values come from the same float division, such
    // as 2.0f / 3.0f, and not from rounded decimals.
    for (std::size_t i = 0; i < c.frequencies.size(); ++i) expected[static_cast<int>(i + 1)] = c.frequencies[i];
    EXPECT_EQ(frequency, expected);
  }
}

struct SegmentCase {
  const char* what;
  std::string letters;
  ConsensusFrequencies frequency;
  // "start end letter average length" per segment.
  std::vector<std::string> segments;
};

TEST(SegmentLists, SegmentsAreClosedRunsOfHelixOrStrand) {
  // In "LHHHL" the helix covers positions 2 to 4, so its mean is (0.5 + 0.25 + 0.75) / 3 = 0.5 and
  // the loops' frequencies play no part. In "LEEL" position 3 has no frequency, so the mean is (1
  // + 0) / 2.
  const std::vector<SegmentCase> cases = {
      {"helix and strand, trailing loop", "LHHHLEELL", ones(9), {"2 4 H 1 3", "6 7 E 1 2"}},
      {"a run at the last position is never closed", "LLEELLHHHH", ones(10), {"3 4 E 1 2"}},
      {"runs of one position", "LHLELHE", ones(7), {}},
      {"loops make no segment", "HHLLLH", ones(6), {"1 2 H 1 2"}},
      {"the mean frequency", "LHHHL", {{1, 1.0f}, {2, 0.5f}, {3, 0.25f}, {4, 0.75f}, {5, 1.0f}}, {"2 4 H 0.5 3"}},
      {"a position without frequency counts 0", "LEEL", {{2, 1.0f}}, {"2 3 E 0.5 2"}},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a list of its own, because segments pile up in a list and would change both
    // the result and the count.
    SegmentLists lists;
    std::ostringstream report;
    testing::internal::CaptureStdout();
    const bool found = lists.make_segments(letters_of(c.letters), c.frequency, report);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, !c.segments.empty());
    std::vector<std::string> report_lines, printed_lines;
    for (const std::string& segment : c.segments) {
      report_lines.push_back("Segments: " + segment);
      printed_lines.push_back("selected segments " + segment);
    }
    EXPECT_EQ(split_lines(report.str()), report_lines);
    EXPECT_EQ(split_lines(printed), printed_lines);
    ASSERT_EQ(lists.get_segments().size(), c.segments.size());
    for (const SecondarySegment& segment : lists.get_segments()) {
      EXPECT_FALSE(segment.joined());
      EXPECT_EQ(segment.get_substructures(), (ResidueRanges{{static_cast<unsigned long>(segment.get_start_position()),
                                                             static_cast<unsigned long>(segment.get_end_position())}}));
    }
  }
}

TEST(SegmentLists, SegmentsOfEarlierCallsCount) {
  SegmentLists lists;
  lists.add(3, 8, 'H', 0.9f);
  std::ostringstream report;
  testing::internal::CaptureStdout();
  // The only H stands at the last position, so no run is closed and nothing is printed or
  // reported. The result is still true because the list already holds the helix added above; an
  // empty list gives false.
  EXPECT_TRUE(lists.make_segments(letters_of("LLLLH"), ones(5), report));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(report.str(), "");
  EXPECT_FALSE(SegmentLists().make_segments({}, {}, report));
}

TEST(SegmentLists, JoinStrandsAppendsOneSegmentOfAllStrands) {
  SegmentLists lists;
  lists.add(2, 5, 'E', 0.8f);
  lists.add(8, 12, 'H', 0.9f);
  lists.add(14, 16, 'E', 0.7f);
  lists.add(20, 23, 'E', 0.6f);
  testing::internal::CaptureStdout();
  lists.join_strands();
  // A second call joins the same strands again, not the joined segment.
  lists.join_strands();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "jointing 2 5\njointing 14 16\njointing 20 23\njointing 2 5\njointing 14 16\njointing 20 23\n");
  // Four segments were added and each of the two calls appends one. The helix is passed over, and
  // the original strands stay in the list beside the joined segment.
  ASSERT_EQ(lists.get_segments().size(), 6u);
  const SecondarySegment& joined = lists.get_segments().back();
  EXPECT_TRUE(joined.joined());
  EXPECT_EQ(joined.get_secondary_structure(), 'E');
  EXPECT_EQ(joined.get_average_occurrence(), 0.0f);
  EXPECT_EQ(joined.get_substructures(), (ResidueRanges{{2, 5}, {14, 16}, {20, 23}}));
  // The length adds up the ranges and leaves out the gaps between them: 11 positions, where 2 to
  // 23 would span 22.
  EXPECT_EQ(joined.length(), 4u + 3u + 4u);
  EXPECT_EQ(lists.get_segments().front().length(), 4u);

  SegmentLists one_strand;
  one_strand.add(2, 5, 'E', 0.8f);
  one_strand.add(8, 12, 'H', 0.9f);
  testing::internal::CaptureStdout();
  one_strand.join_strands();
  // A lone strand is still printed as it is visited, but there is nothing to join it with, so the
  // list keeps its two segments.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "jointing 2 5\n");
  EXPECT_EQ(one_strand.get_segments().size(), 2u);
}

TEST(SegmentLists, VerbosePrintsTheSegment) {
  testing::internal::CaptureStdout();
  SecondarySegment(6, 19, 'H', 0.875f).verbose();
  // A joined segment prints the start of its first range and the end of its last, 3 and 33, and
  // shows the number of ranges in place of the average.
  SecondarySegment({{3, 7}, {12, 15}, {30, 33}}, 'E', 0.0f, true).verbose();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Fragment segment information...\n"
            "  starts at residue positon: 6\n"
            "  ends at residue position: 19\n"
            "  secondary structure: H\n"
            "  average occurance: 0.875\n"
            "Fragment segment information...\n"
            "  starts at residue positon: 3\n"
            "  ends at residue position: 33\n"
            "  secondary structure: E\n"
            "  # of substructures: 3\n");
}

TEST(SegmentLists, ProfilesOfASegmentFollowItsRanges) {
  std::vector<ResidueProfile> all;
  for (unsigned long position = 1; position <= 10; ++position) all.emplace_back(position);
  SecondarySegment segment({{3, 5}, {8, 9}}, 'E', 0.0f, true);
  // The profile for position 42 must vanish from the output, which shows that the vector is
  // overwritten and not extended.
  std::vector<ResidueProfile> out{ResidueProfile(42)};
  // Calling twice selects afresh.
  for (int call = 0; call < 2; ++call) {
    segment.copy_residue_profile(all, out);
    std::vector<unsigned long> positions;
    for (const ResidueProfile& profile : out) positions.push_back(profile.get_rsd_pos());
    EXPECT_EQ(positions, (std::vector<unsigned long>{3, 4, 5, 8, 9}));
    // Five is 3 positions from the first range plus 2 from the second. It would be 10 after the
    // second call if the segment kept adding to its own profiles.
    EXPECT_EQ(segment.get_residue_profiles().size(), 5u);
  }
}

// The three-state letter of a DSSP letter.
char three_state(char letter) {
  // Whatever matches neither test, including turns and bends, falls through to L.
  if (letter == 'H' || letter == 'G' || letter == 'I') return 'H';
  if (letter == 'E' || letter == 'B') return 'E';
  return 'L';
}

// The consensus of mkdssp's letters of every model, the lines that print
// it, and the segments that follow from it: runs of two or more H or E
// positions that a different letter closes, with their mean frequency.
struct ReferenceConsensus {
  ConsensusLetters consensus;
  ConsensusFrequencies frequency;
  std::vector<std::string> printed;
  // "start end letter average length", and start and end.
  std::vector<std::string> segments;
  std::vector<std::pair<int, int>> spans;
};

template <class... Values>
std::string text_of(const Values&... values) {
  // Default stream formatting gives six significant digits, as in 0.333333, and the expected lines
  // must be built that way to equal the pipeline's text.
  std::ostringstream text;
  (text << ... << values);
  return text.str();
}

ReferenceConsensus reference_consensus(const std::vector<std::vector<test_support::ReferenceResidue>>& models) {
  std::map<int, std::map<char, std::size_t>> counts;
  for (const auto& residues : models) {
    // A model adds letters only for the positions it has, so a shorter one is simply absent from
    // the later counts.
    for (std::size_t i = 0; i < residues.size(); ++i)
      ++counts[static_cast<int>(i + 1)][three_state(residues[i].letter)];
  }
  ReferenceConsensus reference;
  for (const auto& [position, letters] : counts) {
    auto best = letters.begin();
    for (auto it = letters.begin(); it != letters.end(); ++it) {
      // The map runs through letters in ascending order and only a strictly larger count replaces
      // the best, so a tie keeps the smallest letter. With H and E at 2 each, E stays.
      if (it->second > best->second) best = it;
    }
    reference.consensus[position] = best->first;
    // The divisor is the number of all models, even those with no residue at this position, so
    // frequencies can sum to less than 1 there.
    reference.frequency[position] = static_cast<float>(best->second) / static_cast<float>(models.size());
    reference.printed.push_back(text_of(best->first, ": ", best->second, " ", reference.frequency[position]));
  }
  // Every model fills positions from 1 without gaps, so the number of counted positions is also
  // the last position.
  const int last = static_cast<int>(counts.size());
  int start = 1;
  // A run is recorded only when a different letter follows it, so one reaching the last position
  // is dropped. For LHHHL, position 2 ends the single L, then position 5 closes the helix with
  // start 2 and end 4.
  for (int position = 2; position <= last; ++position) {
    const char letter = reference.consensus[start];
    if (reference.consensus[position] == letter) continue;
    const int end = position - 1;
    if (end > start && (letter == 'H' || letter == 'E')) {
      float sum = 0.0f;
      for (int k = start; k <= end; ++k) sum += reference.frequency[k];
      const int length = end - start + 1;
      reference.segments.push_back(
          text_of(start, " ", end, " ", letter, " ", sum / static_cast<float>(length), " ", length));
      reference.spans.emplace_back(start, end);
    }
    start = position;
  }
  return reference;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : split_lines(text)) {
    // The prefix is cut off, so the lines can be compared directly with the reference segments or
    // parsed as numbers.
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

struct RealEnsemble {
  const char* set;
  // Every step-th model of the set, from the first.
  std::size_t step;
};

class SegmentsOfARealEnsemble : public testing::TestWithParam<RealEnsemble> {};

// The consensus of the pipeline equals the consensus of mkdssp's letters of
// the same models, and the segments, their report lines and their cluster
// reports follow from it.
TEST_P(SegmentsOfARealEnsemble, FollowMkdsspsConsensus) {
  std::vector<fs::path> files;
  const auto all = test_support::model_files(GetParam().set);
  // The step must be at least 1, or the loop would never end. A step of 4 takes the files at
  // indexes 0, 4, 8 and so on.
  for (std::size_t k = 0; k < all.size(); k += GetParam().step) files.push_back(all[k]);
  TempDir dir;
  const ReferenceConsensus reference = reference_consensus(test_support::run_mkdssp(files, dir.path()));
  // Without this check, a set that yields no segments would pass the later comparisons with empty
  // lists on both sides.
  ASSERT_FALSE(reference.segments.empty());

  PoseMap models;
  std::string list;
  for (const fs::path& file : files) {
    // Poses are keyed by file stem, so the files of a set need distinct stems; a repeated one
    // would share an entry and lower the model count.
    core::io::pdb::pose_from_pdb(models[file.stem().string()], file.string(), false);
    list += file.string() + "\n";
  }
  ConsensusLetters consensus;
  ConsensusFrequencies frequency;
  testing::internal::CaptureStdout();
  SegmentLists().get_ss_poritions(models, consensus, frequency);
  EXPECT_EQ(split_lines(testing::internal::GetCapturedStdout()), reference.printed);
  EXPECT_EQ(consensus, reference.consensus);
  // Float frequencies are compared exactly, which works because both sides divide the same whole
  // counts by the same number of models.
  EXPECT_EQ(frequency, reference.frequency);

  test_support::write_file(dir / "models.txt", list);
  constexpr int templates = 10;
  // The clustering writes its report and templates into the working directory, so it runs in a
  // child process there. It loads the same models again through the list file, which also supplies
  // the profiles.
  const auto result = run_in_child(dir.path(), [&] {
    PoseMap loaded;
    std::vector<ResidueProfile> profiles;
    FileIO().read_poses_no_stout("models.txt", loaded, profiles);
    SegmentLists lists;
    lists.number_of_fragment = templates;
    lists.fragment_per_cluster = 3;
    lists.cluster_selection_mode = 2;
    lists.proportion = 2;
    lists.get_ss_n_cluster(loaded, profiles);
  });
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(lines_starting(result.out, "selected segments "), reference.segments);
  const std::string report = test_support::read_file(dir / "domb_cluster.out");
  std::vector<std::string> head;
  for (const std::string& line : split_lines(report)) {
    // Stopping at the first other line means the segments must all stand together at the top of
    // the report, in order.
    if (line.rfind("Segments: ", 0) != 0) break;
    head.push_back(line.substr(10));
  }
  EXPECT_EQ(head, reference.segments);
  // Every segment is clustered once over its whole length, for its first position.
  std::vector<int> clustered;
  for (const std::string& position : lines_starting(report, "clustering for residue: ")) {
    clustered.push_back(std::stoi(position));
  }
  std::vector<int> starts;
  for (const auto& [start, end] : reference.spans) {
    starts.push_back(start);
    const std::string suffix = "_" + pad3(start) + "_" + pad3(end) + ".pdb";
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      // The comparison adds 1 for a match and 0 otherwise. The length test demands a model name
      // before the positions.
      written += name.size() > suffix.size() && name.ends_with(suffix);
    }
    // This is a lower bound: more files than the requested number of templates are accepted.
    EXPECT_GE(written, static_cast<std::size_t>(templates)) << suffix;
  }
  // Comparing the whole lists checks the order of the blocks too, and rules out an extra or
  // missing one.
  EXPECT_EQ(clustered, starts);
}

// The set name becomes part of the test name, so it may hold only letters, digits and underscores,
// and a set can be listed only once.
INSTANTIATE_TEST_SUITE_P(Ensembles, SegmentsOfARealEnsemble,
                         testing::Values(RealEnsemble{"dsbe_af2_1136", 4}, RealEnsemble{"a3y_nmr_32", 1},
                                         RealEnsemble{"ubq_nmr_398", 10}),
                         [](const auto& info) { return std::string(info.param.set); });

}  // namespace
