/*
 * Turns the secondary structure letters of a set of models into helix and strand segments and
 * clusters the models segment by segment. A consensus letter is found for each position, runs of
 * equal letters become segments, and each segment picks out the residue profiles of its positions.
 * Those profiles go to a FragmentManager created for that segment, which scores, normalizes,
 * selects and clusters in that order. The list of segments is kept between calls and only grows,
 * so a later run processes earlier segments again.
 */
#include "segments/SegmentLists.hh"

#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "road/FragmentManager.hh"

namespace {

const std::string report_name = SegmentLists::report_file;

// The values in a stream's default format (six significant digits, floats
// widened to double), whatever state the destination stream is in.
template <class... Values>
std::string text_of(const Values&... values) {
  std::ostringstream text;
  (text << ... << values);
  return text.str();
}

void say(const std::string& line) { std::cout << line << std::endl; }

bool is_segment_letter(char letter) { return letter == 'H' || letter == 'E'; }

}  // namespace

// Strings may differ in length; a short one simply casts no vote at later positions but still
// counts in the divisor. For "HHE", "HEE", "H" and "" with models = 4, position 1 gives H with 3/4
// = 0.75, position 2 is a tie of H and E that E wins with 0.25, and position 3 gives E with 0.5.
void consensus_of(const std::vector<std::string>& strings, std::size_t models, ConsensusLetters& consensus,
                  ConsensusFrequencies& frequency) {
  // counts[i][letter]: models with letter at position i + 1, letters in
  // ascending order.
  std::vector<std::map<char, std::size_t>> counts;
  for (const std::string& letters : strings) {
    // Grows the table to the longest string seen so far and never shrinks it, so every position in
    // it has at least one letter.
    if (counts.size() < letters.size()) counts.resize(letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) ++counts[i][letters[i]];
  }
  consensus.clear();
  frequency.clear();
  // If no string has a letter, the loop below does not run, so models = 0 with no strings causes
  // no division.
  const float n = static_cast<float>(models);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    char letter = 0;
    std::size_t highest = 0;
    for (const auto& [c, count] : counts[i]) {
      // The strict comparison together with the ascending order of the map is what gives a tie to
      // the smaller character; "greater or equal" would give it to the larger one.
      if (count > highest) {
        letter = c;
        highest = count;
      }
    }
    const int position = static_cast<int>(i + 1);
    frequency[position] = static_cast<float>(highest) / n;
    consensus[position] = letter;
    say(text_of(letter, ": ", highest, " ", frequency[position]));
  }
}

SecondarySegment::SecondarySegment(int start, int end, char letter, float occurrence)
    : start_position(start),
      end_position(end),
      secondary_structure(letter),
      average_occurrence(occurrence),
      substructures{{static_cast<unsigned long>(start), static_cast<unsigned long>(end)}} {}

SecondarySegment::SecondarySegment(ResidueRanges ranges, char letter, float occurrence, bool joined)
    : secondary_structure(letter),
      average_occurrence(occurrence),
      is_joined(joined),
      substructures(std::move(ranges)) {}

void SecondarySegment::verbose() const {
  say("Fragment segment information...");
  // A joined segment has no start or end of its own, so the outer positions come from its first
  // and last range. It must therefore hold at least one range.
  if (is_joined) {
    say(text_of("  starts at residue positon: ", substructures.begin()->first));
    say(text_of("  ends at residue position: ", substructures.rbegin()->second));
    say(text_of("  secondary structure: ", secondary_structure));
    say(text_of("  # of substructures: ", substructures.size()));
  } else {
    say(text_of("  starts at residue positon: ", start_position));
    say(text_of("  ends at residue position: ", end_position));
    say(text_of("  secondary structure: ", secondary_structure));
    say(text_of("  average occurance: ", average_occurrence));
  }
}

// Needs all in ascending position order, since the cursor passes each profile once. For ranges 3
// to 5 and 9 to 10 over positions 1 to 12 it skips two, takes three, skips three and takes two.
// Those five profiles equal length(), which the caller uses to detect gaps.
void SecondarySegment::copy_residue_profile(const std::vector<ResidueProfile>& all, std::vector<ResidueProfile>& out) {
  out.clear();
  residue_profiles.clear();
  // One cursor over the profiles for all ranges, never moving back.
  std::size_t cursor = 0;
  for (const auto& [first, last] : substructures) {
    while (cursor < all.size() && all[cursor].get_rsd_pos() < first) ++cursor;
    for (; cursor < all.size() && all[cursor].get_rsd_pos() <= last; ++cursor) residue_profiles.push_back(all[cursor]);
  }
  out = residue_profiles;
}

// Both ends of a range count, so 3 to 5 has three positions; a joined segment adds up its ranges
// and leaves out the gaps between them.
unsigned long SecondarySegment::length() const {
  if (!is_joined) return static_cast<unsigned long>(end_position - start_position + 1);
  unsigned long residues = 0;
  for (const auto& [first, last] : substructures) residues += last - first + 1;
  return residues;
}

void SegmentLists::add(int start, int end, char letter, float occurrence) {
  segments.emplace_back(start, end, letter, occurrence);
}

// Collects the strands first and appends the joined segment after the loop, so the list does not
// change while it is walked. Strands are keyed by start position: of two with the same start, the
// later one replaces the earlier, and they count as one.
void SegmentLists::join_strands() {
  ResidueRanges strands;
  for (const SecondarySegment& segment : segments) {
    // A joined segment is no strand of its own: its start and end mean nothing.
    if (segment.get_secondary_structure() != 'E' || segment.joined()) continue;
    say(text_of("jointing ", segment.get_start_position(), " ", segment.get_end_position()));
    strands[static_cast<unsigned long>(segment.get_start_position())] =
        static_cast<unsigned long>(segment.get_end_position());
  }
  // A single strand would only be repeated by a joined segment, so two are needed. The joined
  // segment carries an occurrence of 0, not a mean over its strands.
  if (strands.size() > 1) segments.emplace_back(std::move(strands), 'E', 0.0f, true);
}

void SegmentLists::get_ss_poritions(const PoseMap& models, ConsensusLetters& consensus,
                                    ConsensusFrequencies& frequency) const {
  std::vector<std::string> strings;
  strings.reserve(models.size());
  for (const auto& entry : models) strings.push_back(entry.second.secstruct());
  consensus_of(strings, models.size(), consensus, frequency);
}

// Walks the consensus with the start and letter of the current run and hands the run to close_run
// when the letter changes. For the letters HHHLEEL, the L at position 4 closes H as 1 to 3, the E
// at 5 closes L as 4 to 4, which yields nothing, and the L at 7 closes E as 5 to 6. The positions
// are expected to be consecutive, as consensus_of makes them.
bool SegmentLists::make_segments(const ConsensusLetters& consensus, const ConsensusFrequencies& frequency,
                                 std::ostream& out) {
  auto position = consensus.begin();
  if (position != consensus.end()) {
    int start = position->first;
    char letter = position->second;
    for (++position; position != consensus.end(); ++position) {
      if (position->second == letter) continue;
      close_run(start, position->first - 1, letter, frequency, out);
      start = position->first;
      letter = position->second;
    }
  }
  return !segments.empty();
}

void SegmentLists::close_run(int start, int end, char letter, const ConsensusFrequencies& frequency,
                             std::ostream& out) {
  const int length = end - start + 1;
  if (length < 2 || !is_segment_letter(letter)) return;
  float sum = 0.0f;
  for (int position = start; position <= end; ++position) {
    const auto found = frequency.find(position);
    // A position without a frequency adds nothing but still counts in the length, which lowers the
    // mean.
    if (found != frequency.end()) sum += found->second;
  }
  // For two positions with frequencies 0.75 and 0.5 the mean is 1.25 / 2 = 0.625.
  const float average = sum / static_cast<float>(length);
  const std::string fields = text_of(start, " ", end, " ", letter, " ", average, " ", length);
  say("selected segments " + fields);
  add(start, end, letter, average);
  out << "Segments: " << fields << '\n';
}

void SegmentLists::get_ss_n_cluster(const PoseMap& models, const std::vector<ResidueProfile>& profiles) {
  // Opening empties an earlier report at once, before it is known whether this run will succeed.
  std::ofstream report(report_name, std::ios::out | std::ios::trunc);
  if (!report) throw std::runtime_error("cannot open " + report_name + " for writing.");
  get_ss_n_cluster(models, profiles, report, PositionOutput{});
  // Closed before the test so that an error in writing out the last buffered text is noticed too.
  report.close();
  if (!report) throw std::runtime_error("cannot write " + report_name + ".");
}

// Segments are found first and then handled one after another in list order, all writing to the
// same report. An exception at one segment leaves the report with the parts of the segments before
// it.
void SegmentLists::get_ss_n_cluster(const PoseMap& models, const std::vector<ResidueProfile>& profiles,
                                    std::ostream& report, const PositionOutput& output) {
  ConsensusLetters consensus;
  ConsensusFrequencies frequency;
  get_ss_poritions(models, consensus, frequency);
  if (!make_segments(consensus, frequency, report)) {
    throw std::runtime_error("secondary structure segments are not found.");
  }
  report.flush();

  for (SecondarySegment& segment : segments) {
    segment.verbose();
    const unsigned long length = segment.length();
    std::vector<ResidueProfile> segment_profiles;
    segment.copy_residue_profile(profiles, segment_profiles);
    // The manager below is built for length positions, so a profile missing inside the segment has
    // to stop the run here.
    if (segment_profiles.size() != length) {
      const auto& ranges = segment.get_substructures();
      throw std::runtime_error(text_of("the residue profiles cover ", segment_profiles.size(), " of the ", length,
                                       " positions of the segment from position ", ranges.begin()->first,
                                       " to position ", ranges.rbegin()->second, "."));
    }

    FragmentManager manager(length, segment_profiles);
    manager.set_selection_mode(static_cast<unsigned long>(cluster_selection_mode),
                               static_cast<unsigned long>(proportion));
    manager.set_selection_number(static_cast<unsigned long>(number_of_fragment),
                                 static_cast<unsigned long>(fragment_per_cluster),
                                 static_cast<unsigned long>(number_of_fragment));
    manager.set_seed(seed);
    manager.set_position_output(output);
    manager.compute_sliding_mean(false);
    manager.setup_score_title(score_title);
    manager.normalize(score_title);
    // Has to be built after setup_score_title, which replaces score_title; built earlier, it would
    // name the score of the previous setting.
    const std::string ranking_title = "NORMALIZED_" + score_title;
    std::vector<ResidueProfile> selected;
    manager.get_top_models_for_each_position(selected, score_cutoff, ranking_title);
    if (!native_pdb.empty()) {
      manager.set_native_pose(native_pdb);
      manager.compute_local_carmsd(selected, models);
    }
    manager.write_scores(report, selected, ranking_title, false);
    // A joined segment has gaps between its strands, so its ranges are passed along to say which
    // residues belong to a fragment.
    if (segment.joined()) {
      manager.do_clustering(selected, cluster_radius, models, report, segment.get_substructures());
    } else {
      manager.do_clustering(selected, cluster_radius, models, report);
    }
    std::cout << std::endl;
  }
}
