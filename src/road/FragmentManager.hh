#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "core/pose/Pose.hh"
#include "road/ClusteringSettings.hh"
#include "road/PositionRecord.hh"
#include "road/Residue.hh"

// Walks the residue positions whose fragment window fits into the models and
// clusters each of them, carrying the run's template selection settings.
class FragmentManager {
public:
  FragmentManager(unsigned long window, std::vector<ResidueProfile> residue_profiles);
  // A manager for scoring only: window 0, no position loop.
  explicit FragmentManager(std::vector<ResidueProfile> residue_profiles);
  // A manager for the position loop only, over proteins of the given number
  // of residues: it keeps no copy of the profiles.
  FragmentManager(unsigned long window, unsigned long residues, const ClusteringSettings& clustering);

  void set_selection_mode(unsigned long mode, unsigned long proportion_mode) {
    settings.set_selection_mode(mode, proportion_mode);
  }
  void set_selection_number(unsigned long number, unsigned long per_cluster, unsigned long centers) {
    settings.set_selection_number(number, per_cluster, centers);
  }
  // The run seed of the random picks; the clock without one.
  void set_seed(std::optional<std::uint64_t> seed) { settings.seed = seed; }

  // Where the position loop writes the template files and whom it tells of
  // each position; by default the working folder and no one.
  void set_position_output(PositionOutput output) { position_output = std::move(output); }
  const PositionOutput& get_position_output() const { return position_output; }
  // Called before each position's turn in the loop of do_clustering; what it
  // raises ends the loop there, with the positions before it written (a run
  // stopped by its caller). By default none.
  void set_position_check(std::function<void()> check) { position_check = std::move(check); }

  // Clusters the positions of profiles (the caller's vector, not this
  // manager's copy) from the first up to the last whose window ends at or
  // before the last position of the manager's profiles, in order, appending
  // each block to out and writing each position's templates. Ends the process on failure. The
  // first form clusters within the manager's own radius, the second within
  // the given one.
  void do_clustering(std::vector<ResidueProfile>& profiles, const PoseMap& models, std::ostream& out);
  void do_clustering(std::vector<ResidueProfile>& profiles, float radius, const PoseMap& models, std::ostream& out);
  // The same over the positions of range only.
  void do_clustering(std::vector<ResidueProfile>& profiles, const PoseMap& models, std::ostream& out,
                     const PositionRange& range);

  // The loop in its steps, for runs that spread the positions over several
  // processes: the indices of the profiles the loop visits (those of range
  // only), "perform clustering..." before the first, the profile made ready
  // for its clustering (settings and the residue count), its windows cut,
  // and the end of the loop. Failures end the process as in the loop.
  std::vector<unsigned long> visited_positions(const std::vector<ResidueProfile>& profiles,
                                               const PositionRange& range) const;
  void announce_loop() const;
  void prepare_position(std::vector<ResidueProfile>& profiles, unsigned long index) const;
  PoseMap cut_windows(std::vector<ResidueProfile>& profiles, unsigned long index, const PoseMap& models) const;
  void finish_loop() const;
  unsigned long get_window_size() const { return window_size; }

  // Secondary-structure segments and seed extension.

  // Stored only; nothing reads them back.
  void set_sec_struct(char c) { sec_struct = c; }
  void set_max_template_fragments(unsigned long n) { max_template_fragments = n; }
  // The position loop for the windows of a segment: the profiles visited are
  // those of the plain loop, but each position's fragments are the residues
  // of all ranges of every model, each profile gets a copy of the manager's
  // native structure, and it opens with "  clustering segments of " + the
  // number of ranges + " residues.". A profile without a position fails.
  // Ends the process on failure (394, 398).
  void do_clustering(std::vector<ResidueProfile>& profiles, float radius, const PoseMap& models, std::ostream& out,
                     const ResidueRanges& ranges);
  // For every profile, whether each of its n best models by score is
  // registered with that score at the positions after it, as many as the
  // fragment length. The answers are not used.
  void extend_rsd_positions(std::vector<ResidueProfile>& profiles, const std::string& score, unsigned long n) const;

  // Scoring across positions. Unless a vector of profiles is given, these
  // work on the manager's own copy of the profiles.

  // Append (set) the title of the sliding mean of "AP_RDS".
  void setup_score_titles(std::vector<std::string>& titles) const;
  void setup_score_title(std::string& title) const;
  // Appends the titles of the sliding means of the normalised scores.
  void append_score_titles(std::vector<std::string>& titles) const;
  // Reads the native structure (full-atom, platform output discarded).
  void set_native_pose(const std::string& path);

  // Every profile whose window of window_size positions fits gets the
  // sliding means of its window (ResidueProfile::operator+= and /=); the
  // profiles after the last such window get 0.0. A window size of 0 raises
  // std::invalid_argument.
  void compute_sliding_mean(bool after_normalization);
  // The profile at index start gets the sliding means of the count profiles
  // from it on. A range outside the profiles raises std::out_of_range.
  void compute_sliding_mean(bool after_normalization, unsigned long start, unsigned long count);

  // "NORMALIZED_" + title per position and "GLOBAL_NORMALIZED_" + title over
  // the range of all positions together with 0.0. No profiles or an empty
  // title end the process (153); a profile without models raises
  // std::runtime_error.
  void normalize(const std::string& title);
  // The same for several titles. No profiles or no titles raise
  // std::runtime_error; a profile without models gives a warning (189) and
  // false, leaving the normalisation unfinished.
  bool normalize(const std::vector<std::string>& titles);

  // "FRAGMENT_RMSD" of every registered model's window against the native
  // structure, for every given profile whose window fits into the
  // structures. Nothing without a native structure. A registered model
  // missing from models or without exactly one residue per manager profile
  // ends the process.
  void compute_carmsd2native(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models);
  // "FRAGMENT_RMSD" of the first given profile's models, from their windows
  // and the native's cut out of the structures. Nothing without a native
  // structure; no profiles, or a registered model missing from models, end
  // the process.
  void compute_local_carmsd(std::vector<ResidueProfile>& residue_profiles, const PoseMap& models);

  // The score title line, then the score blocks of the manager's profiles
  // (every title) and of selected (title and "FRAGMENT_RMSD" only): all of
  // them, or only the first of each. Failures end the process (217, 221).
  void write_scores(std::ostream& out, const std::vector<ResidueProfile>& selected, const std::string& title, bool all);

  // Per position, the n lowest-scoring models (ResidueProfile::sort_by_score).
  void get_top_models_for_each_position(std::vector<ResidueProfile>& out, unsigned long n, const std::string& title);
  // Per position, the models scoring at most cutoff, the threshold raised in
  // steps of 0.05 until number_of_fragment models qualify. A position where
  // no threshold can select enough models ends the process.
  void get_top_models_for_each_position(std::vector<ResidueProfile>& out, float cutoff, const std::string& title);

  // Fragment files (defined in fragments/FragmentFileWriting.cpp).

  // "fragments.frag" followed by the window length: fragments.frag9.
  std::string get_fragment_filename() const;
  // The position loop of do_clustering writing a fragment file: every
  // position's block holds the extended windows of its selected templates
  // (ResidueProfile::write_fragment_block). Ends the process on failure.
  void write_fragment_library(std::vector<ResidueProfile>& profiles, const PoseMap& models, std::ostream& out);

private:
  std::vector<ResidueProfile> profiles;
  unsigned long window_size = 0;
  unsigned long total_residue = 0;
  unsigned long max_template_fragments = 0;
  char sec_struct = 0;
  core::pose::Pose native_pose;
  ClusteringSettings settings;
  PositionOutput position_output;
  std::function<void()> position_check;

  // The last residue position of the manager's profiles: the protein's last
  // residue for a manager over all positions (or without a copy of the
  // profiles), a segment's last position for one over a segment's. A window
  // must end there at the latest.
  unsigned long last_position() const { return profiles.empty() ? total_residue : profiles.back().get_rsd_pos(); }
  // The position loop: every position that fits clustered, its block
  // appended to out and its templates written, in position order. Positions
  // are clustered from the models' CA atoms, several at once where they are
  // small enough to give every worker one (ResidueProfile::cluster_ahead),
  // and selected, reported and written at their turn; a position whose
  // windows the atoms cannot give has its windows cut and takes
  // ResidueProfile::do_clustering, under the loop's handlers.
  void cluster_positions(std::vector<ResidueProfile>& profiles, const PoseMap& models,
                         const ClusteringSettings& clustering, const PositionRange& range, std::ostream& out) const;
  // The plain position loop: cuts the windows of every position that fits
  // and has cluster_position cluster them, under the loop's handlers.
  void cut_and_cluster_positions(std::vector<ResidueProfile>& profiles, const PoseMap& models,
                                 const ClusteringSettings& clustering,
                                 const std::function<void(ResidueProfile&, PoseMap)>& cluster_position) const;
  PoseMap cut_windows(std::vector<ResidueProfile>& profiles, unsigned long index, const PoseMap& models,
                      const ClusteringSettings& clustering) const;
};
