#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "road/Residue.hh"

// Consensus secondary structure per residue position, keyed by position
// (from 1): the letter most models agree on, and the fraction of all models
// that carry it.
using ConsensusLetters = std::map<int, char>;
using ConsensusFrequencies = std::map<int, float>;

// The consensus of secondary-structure strings (one letter per residue, index
// 0 for position 1), of models in all (strings of models without one are
// empty and count in models only). The letter with the highest count wins,
// the smaller character on a tie; its frequency is that count divided by
// models. Prints one line per position: letter ": " count " " frequency.
// Both maps are cleared first.
void consensus_of(const std::vector<std::string>& strings, std::size_t models, ConsensusLetters& consensus,
                  ConsensusFrequencies& frequency);

// A helix or strand segment of consecutive positions, or a joined segment of
// several strands, and the residue profiles of its positions.
class SecondarySegment {
public:
  SecondarySegment() = default;
  // The simple segment of positions start..end.
  SecondarySegment(int start, int end, char letter, float occurrence);
  // A segment made of the ranges (first -> last position); its start and end
  // positions stay 0.
  SecondarySegment(ResidueRanges ranges, char letter, float occurrence, bool joined);

  // "Fragment segment information..." and the segment's lines on standard output.
  void verbose() const;
  // The profiles of all (in ascending position order) whose positions lie in
  // the segment's ranges, into out and into the segment's own profiles; both
  // hold only this call's selection.
  void copy_residue_profile(const std::vector<ResidueProfile>& all, std::vector<ResidueProfile>& out);

  int get_start_position() const { return start_position; }
  int get_end_position() const { return end_position; }
  char get_secondary_structure() const { return secondary_structure; }
  float get_average_occurrence() const { return average_occurrence; }
  bool joined() const { return is_joined; }
  const ResidueRanges& get_substructures() const { return substructures; }
  const std::vector<ResidueProfile>& get_residue_profiles() const { return residue_profiles; }
  // Positions over all ranges.
  unsigned long length() const;

private:
  int start_position = 0;
  int end_position = 0;
  char secondary_structure = 0;
  float average_occurrence = 0.0f;
  bool is_joined = false;
  ResidueRanges substructures;
  std::vector<ResidueProfile> residue_profiles;
};

// The helix and strand segments of a protein's models and the settings of
// their clustering: each segment's models are ranked by score and its
// windows over the whole segment clustered, with one report,
// "domb_cluster.out", in the working directory. Segments are only ever
// added: every call processes those of earlier calls too.
class SegmentLists {
public:
  SegmentLists() = default;

  static constexpr const char* report_file = "domb_cluster.out";

  void add(const SecondarySegment& segment) { segments.push_back(segment); }
  void add(int start, int end, char letter, float occurrence);
  // Appends one segment joining every strand segment ('E', not joined) when
  // there are two or more, printing "jointing " start " " end for each.
  void join_strands();

  // The consensus letter and frequency of every position over the models'
  // secondary-structure strings (consensus_of).
  void get_ss_poritions(const PoseMap& models, ConsensusLetters& consensus, ConsensusFrequencies& frequency) const;
  // Cuts the consensus into runs of equal letters; every run of two or more
  // 'H' or 'E' positions that a different letter closes becomes a segment
  // with its mean frequency, printed ("selected segments ...") and written
  // to out ("Segments: ..."). The run at the last position is never closed.
  // True when there is any segment, those of earlier calls included.
  bool make_segments(const ConsensusLetters& consensus, const ConsensusFrequencies& frequency, std::ostream& out);
  // The whole pipeline over the models and the residue profiles of their
  // positions (ascending). Raises std::runtime_error when there is no
  // segment ("secondary structure segments are not found."), when
  // "domb_cluster.out" cannot be written, or when the profiles do not cover
  // every position of a segment; scoring and clustering failures end the
  // process where they are handled.
  void get_ss_n_cluster(const PoseMap& models, const std::vector<ResidueProfile>& profiles);
  // The same with the report written to report, and the templates into
  // output's folder with output's listeners told of every clustering.
  void get_ss_n_cluster(const PoseMap& models, const std::vector<ResidueProfile>& profiles, std::ostream& report,
                        const PositionOutput& output);

  const std::list<SecondarySegment>& get_segments() const { return segments; }

  // The settings of get_ss_n_cluster, set by the caller; the defaults are
  // the command line's.
  int number_of_fragment = 200;
  int fragment_per_cluster = 10;
  int cluster_selection_mode = 1;
  int proportion = 1;
  // Replaced by "SLIDING_MEAN_AP_RDS" for every segment.
  std::string score_title;
  // Path of a native structure; empty for none.
  std::string native_pdb;
  float cluster_radius = 1.0f;
  // Threshold of the normalised sliding mean of "AP_RDS" up to which models
  // are taken (raised until enough qualify); 1.0 takes every model.
  float score_cutoff = 1.0f;
  // The run seed of the random picks; the clock without one.
  std::optional<std::uint64_t> seed;

private:
  // The segment of a closed run, if it yields one.
  void close_run(int start, int end, char letter, const ConsensusFrequencies& frequency, std::ostream& out);

  std::list<SecondarySegment> segments;
};
