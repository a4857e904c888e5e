#pragma once

// The unit of ResidueProfile: one residue position's models and scores, the
// cutting of its windows, their clustering, the report block and templates.

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/pose/Pose.hh"
#include "profiles/Score.hh"
#include "road/ClusteringSettings.hh"
#include "road/PositionClusters.hh"
#include "road/PositionRecord.hh"

class CaTable;
class FragmentCluster;

// Poses by model name: the full models of a run, or one window per model.
using PoseMap = std::map<std::string, core::pose::Pose>;
// Residue ranges from first to last residue number, inclusive, from 1.
using ResidueRanges = std::map<unsigned long, unsigned long>;

// One residue position of the protein: the models that take part in it with
// their named scores, the template selection settings of its clustering, and
// the widened fragment windows of the models while the position is clustered.
class ResidueProfile {
public:
  ResidueProfile() = default;
  explicit ResidueProfile(unsigned long pos) : rsd_pos(pos) {}
  // Registers model with the single score title -> value.
  ResidueProfile(unsigned long pos, const std::string& model, const std::string& title, float value);
  // Registers the k-th model with the k-th value, up to the end of the shorter list.
  ResidueProfile(unsigned long pos, const std::string& title, const std::vector<std::string>& models,
                 const std::vector<float>& values);

  // Sets title of a registered model; an unregistered model is left out.
  void append_score(const std::string& model, const std::string& title, float value);
  // Only for this position: sets title of model, registering the model if needed.
  void update(unsigned long pos, const std::string& model, const std::string& title, float value);

  // -1.0 for an unregistered model; otherwise Score::get_score, which enters
  // an absent title with 0.0.
  float get_score(const std::string& title, const std::string& model);
  // Every registered model's value of title, in model name order.
  void get_score(const std::string& title, std::vector<float>& values);
  std::vector<float> get_score(const std::string& title);

  std::vector<std::string> get_model_ids() const;
  // The titles of the first registered model; empty without models.
  std::vector<std::string> get_score_titles() const;
  bool is_model_exist(const std::string& model, const std::string& title) const;
  void set_score(const std::map<std::string, Score>& model_scores) { scores = model_scores; }
  std::size_t get_size() const { return scores.size(); }
  unsigned long get_rsd_pos() const { return rsd_pos; }

  void set_total_residue(unsigned long n) { total_residue = n; }
  void set_sec_struct(char c) { sec_struct = c; }
  void set_slide_after_normalization(bool b) { slide_after_normalization = b; }
  void set_selection_mode(unsigned long mode, unsigned long proportion_mode) {
    settings.set_selection_mode(mode, proportion_mode);
  }
  void set_selection_number(unsigned long number, unsigned long per_cluster, unsigned long centers) {
    settings.set_selection_number(number, per_cluster, centers);
  }
  void set_clustering_settings(const ClusteringSettings& clustering) { settings = clustering; }
  const ClusteringSettings& clustering_settings() const { return settings; }

  // Residues start..end of pose (none when end < start), renumbered from 1,
  // with full-atom residue types.
  core::pose::Pose get_standard_fragment_pose(const core::pose::Pose& pose, unsigned long start,
                                              unsigned long end) const;
  // The residues of every range in ascending order of their first residue.
  core::pose::Pose get_standard_fragment_pose(const core::pose::Pose& pose, const ResidueRanges& ranges) const;
  core::pose::Pose get_centroid_fragment_pose(const core::pose::Pose& pose, unsigned long start,
                                              unsigned long end) const;

  // Cut every registered model's window rsd_pos..rsd_pos + window - 1 (or its
  // residues over ranges) into out, replacing its contents. A model missing
  // from poses gives an empty window. The window form also keeps each model's
  // window widened by two residues in extended_fragments.
  void get_standard_fragment_poses(unsigned long window, const PoseMap& poses, PoseMap& out);
  void get_standard_fragment_poses(const ResidueRanges& ranges, const PoseMap& poses, PoseMap& out) const;
  void get_centroid_fragment_poses(unsigned long window, const PoseMap& poses, PoseMap& out) const;

  // Clusters the position's windows by the profile's settings, selects its
  // templates, appends its block to the report and writes the templates as
  // PDB files. Ends the process on failure. The second form clusters within
  // the given radius.
  void do_clustering(PoseMap fragments, std::ostream& out);
  void do_clustering(float radius, PoseMap fragments, std::ostream& out);
  // The first form with the template files written into output's folder and
  // output's listeners told of the position.
  void do_clustering(PoseMap fragments, std::ostream& out, const PositionOutput& output);
  // That form in its two halves, for runs that cluster positions in several
  // processes while one of them selects, reports and writes them in position
  // order (drawing the random numbers of the picks in the order of a run in
  // one process). First the progress line. Then, in any process, the
  // clustering of the windows; and in the writing process, the selection from
  // those clusters, the report block and the template files, whose windows
  // (window residues from rsd_pos on) are cut from models. Failures end the
  // process as in do_clustering.
  void announce_clustering() const;
  PositionClusters cluster_windows(PoseMap fragments);
  void write_clusters(PositionClusters clusters, unsigned long window, const PoseMap& models, std::ostream& out,
                      const PositionOutput& output);
  // The same halves for positions clustered ahead of their turn on other
  // threads of this process. First, on any thread and without changing the
  // profile, the clustering of the windows gathered from the models' CA
  // atoms, with the report block formatted with the report's fill character;
  // none where the table cannot give the windows, a model's name is empty or
  // there are fewer windows than clustering asks templates for: such a
  // position takes do_clustering, which reports why. Then, at the position's
  // turn, the progress line, the selection, the report block and the
  // template files, written straight from the models' residues, their work
  // shared out by files.
  using Loop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;
  std::optional<ClusteredPosition> cluster_ahead(const CaTable& atoms, unsigned long window,
                                                 const ClusteringSettings& clustering, char report_fill) const;
  void write_clustered(ClusteredPosition position, unsigned long window, const PoseMap& models, std::ostream& out,
                       const PositionOutput& output, const Loop& files);
  void write_cluster_info(std::ostream& out, FragmentCluster& cluster) const;
  // pad3(rsd_pos) + "_" + pad3(rsd_pos + total_residue - 1).
  std::string get_suffix_filename() const;
  // Writes each template whose "FRAGMENT_RMSD" is below 2.5 to
  // name + "_" + suffix + ".pdb". Ends the process on failure.
  void write_clustered_pose(const PoseMap& selected);
  void write_clustered_pose(const PoseMap& selected, const PositionOutput& output);

  // name + "_" + pad3(a) + "_" + pad3(b).
  std::string extend_filename(const std::string& name, int a, int b) const;
  // Writes pose to extend_filename(name, a, b) + ".pdb", the first form only
  // when rmsd is below 2.5.
  void write_clustered_pose(const std::string& name, const core::pose::Pose& pose, int a, int b, float rmsd) const;
  void write_clustered_pose(const std::string& name, const core::pose::Pose& pose, int a, int b) const;
  void write_rmsd2native(std::ostream& out, const std::string& name, int a, int b, float rmsd) const;
  // "templates for residue positon: " + rsd_pos + " " + the number of selected
  // names, then every selected name with a "FRAGMENT_RMSD" above -1.0 and that value.
  void write_selected_templates_native_RMSD(std::ostream& out, const FragmentCluster& cluster);
  // The extended windows of the selected names that have a non-empty one; a
  // name looked up is entered in extended_fragments.
  PoseMap get_extended_selected_templates(const PoseMap& selected);

  // Seed extension: the extended clustering of a position, which stretches
  // every selected template along its model's secondary structure instead of
  // writing it, the strand pairing it uses, and cluster-centre records.

  // The native structure the extended clustering compares with.
  void set_native_pose(const core::pose::Pose& pose) { native_pose = pose; }
  // Clusters and selects as do_clustering(radius, fragments, out) does, then
  // extends the selected templates along the full models (against the
  // native structure when the profile has one) and appends the position's
  // block to the report after the extension's lines. Ends the process on
  // failure (648, 652).
  void do_clustering(float radius, PoseMap fragments, std::ostream& out, const PoseMap& models);
  // The same with the stretched fragments written into output's folder and
  // output's listeners told of the position, the fragments listed before
  // they are written.
  void do_clustering(float radius, PoseMap fragments, std::ostream& out, const PoseMap& models,
                     const PositionOutput& output);
  // Templates this far from the native structure (CA-RMSD) or farther are
  // not written.
  static constexpr float max_template_rmsd = 2.5f;
  // Stretches every seed (a template of this position, by model name) along
  // its model's letters (stretch_seed) and writes the stretched fragment,
  // residues f + 1 to h, as "F" + name + "_" + pad3(f) + "_" + pad3(h) +
  // ".pdb"; a strand seed whose model pairs it also gives the two-strand
  // fragment "E" + name + "_" + pad3(f) + "_" + pad3(partner end) + ".pdb".
  // The form with a report compares each fragment with the same residues of
  // the native structure, writes "seed extension residue position: " + the
  // position and a line per fragment with its CA-RMSD (write_rmsd2native),
  // and writes only the files of fragments within 2.5 of the native. A seed
  // without residues gets the line "fatal: __FILE__ " + 668 (713) + " " +
  // name + " no seed." on standard output and is passed over. A seed whose
  // window starts past its model's letters raises std::out_of_range.
  void extend_n_shrink(const PoseMap& seeds, const PoseMap& models);
  void extend_n_shrink(const PoseMap& seeds, const PoseMap& models, std::ostream& out);
  // The strand pairing of residues first..last of model by its backbone
  // hydrogen bonds (record_strand_pairs over the model's beta pairs).
  void get_beta_pair(const std::string& name, const core::pose::Pose& model, unsigned long first, unsigned long last,
                     int& partner_end, ResidueRanges& ranges) const;
  // The extended windows of the centres of the first number_of_cluster_centers
  // clusters (of two or more members) as PDB-style atom records: per window
  // "TER " + name + "_" + its number from 1 + "_" + rsd_pos, then one record
  // per atom, serial numbers running on across windows. Ends the process on
  // failure (1068).
  void write_template_fragments_pdb(std::ostream& out, FragmentCluster cluster);

  // Score arithmetic, normalisation, ranking and printing. Reading a title
  // that a model's record lacks enters it there with 0.0 (Score::get_score).

  // Model name -> value of one title.
  using ModelScores = std::map<std::string, float>;
  using ModelScore = std::pair<std::string, float>;
  // Models in ascending order of their value.
  using ScoreRanking = std::vector<ModelScore>;

  // The first model's title line; nothing without models.
  void write_score_title(std::ostream& out) const;
  // "Residue number: " + rsd_pos, one line per model with its values
  // (Score::write_rsd_scores), then an empty line; nothing without models.
  void write_rsd_scores(std::ostream& out, const std::string& which) const;
  // "rsd pos: " + rsd_pos and one line per model on standard output.
  void show() const;

  // Every model's value of title into values (cleared first). False for an
  // empty title, else whether the values sum to more than 0 (or to NaN).
  bool get_score(const std::string& title, ModelScores& values);
  // Every model's value of title; empty for an empty title.
  ModelScores get_modelnscore(const std::string& title);
  // The n lowest-valued models; all of them, after a warning on standard
  // output, when n is 0 or more than the models. Empty for an empty title.
  ModelScores get_model_n_sorted_score(const std::string& title, unsigned long n);
  // For each value, the first model (name order) whose value of title lies
  // within 0.1 of it, each reported on standard output.
  std::vector<std::string> get_modelnames(const std::string& title, const std::vector<float>& values);

  // a before b when a's value is less than b's.
  static bool sort_by_value(const ModelScore& a, const ModelScore& b);
  struct comp {
    bool operator()(const ModelScore& a, const ModelScore& b) const { return sort_by_value(a, b); }
  };
  // The pairs of values in ascending order of value (equal values in name order).
  static void sort_by_value(const ModelScores& values, ScoreRanking& sorted);

  // A profile of this position holding copies of the records of the models
  // whose value of title is at most cutoff, taken from the lowest value up.
  // Fewer than number_of_fragment such models end the process (326).
  ResidueProfile sort_by_score(const std::string& title, float cutoff);
  // The same, but fewer than number_of_fragment models give a warning on
  // standard error (355), ok false and a profile without models.
  ResidueProfile sort_by_score(const std::string& title, float cutoff, bool& ok);
  // The same with the n lowest-valued models (all, after a warning, when n
  // is 0 or more than the models).
  ResidueProfile sort_by_score(const std::string& title, unsigned long n);

  // Enters "NORMALIZED_" + title = (value - min) / (max - min) over this
  // position's own range, kept in min_scores and max_scores; 0.0 for every
  // model when all values are equal. False without models.
  bool normalize_score(const std::string& title);
  // Enters "GLOBAL_NORMALIZED_" + title = (value - min) / (max - min); 0.0
  // when min equals max. No models or min above max end the process (546).
  bool normalize_score(float min, float max, const std::string& title);
  // Per title, the smallest and largest values that normalize_score(title) met.
  const std::map<std::string, float>& get_min_scores() const { return min_scores; }
  const std::map<std::string, float>& get_max_scores() const { return max_scores; }

  // One sliding-sum step: adds other's "AP_RDS" and "AP_STD" (their
  // "NORMALIZED_" forms when slide_after_normalization is set) to this
  // profile's "SLIDING_MEAN_" titles. While the running sums of a title are
  // not positive over all models, the step restarts from this profile's own
  // values. Reading other's values enters absent titles there.
  ResidueProfile& operator+=(ResidueProfile& other);
  // Score::operator/= on every record, with this profile's
  // slide_after_normalization as the records' flag.
  ResidueProfile& operator/=(float d);
  // sums = running sums of "SLIDING_MEAN_" + title (or own values of title
  // when they are not positive) plus other's values of title. Profiles with
  // different numbers of models end the process.
  void add_scores(const std::string& title, ModelScores& sums, ResidueProfile& other);
  // Sets title of every model of values that is registered here.
  void update_score(const std::string& title, const ModelScores& values);

  // One line: position, minimum, maximum and mean of title over the models,
  // their count and a marker ("** " up to 24 models, "---" for 25, "***"
  // above); nothing without models.
  void dump_average_rmsd_to_native(const std::string& title, std::ostream& out);

  // Fragment files (defined in fragments/FragmentFileWriting.cpp).

  // Appends the position's block of a fragment file to out: the extended
  // windows of the selected templates, written by cluster (the position's
  // clustering). Ends the process when none of them has an extended window.
  void write_clustered_templates(std::ostream& out, const FragmentCluster& cluster, const PoseMap& selected);
  // The position clustered and its templates selected as do_clustering does
  // them, with the position's fragment block (write_clustered_templates)
  // written in place of the report block and the template files.
  void write_fragment_block(PoseMap fragments, std::ostream& out);

private:
  // A template file that write_clustered_pose writes: its model, its name
  // (without folder), and the pose whose residues first..last it holds (a
  // window, or the model it would be cut from).
  struct TemplateFile {
    const std::string* model;
    std::string name;
    const core::pose::Pose* pose;
    std::size_t first;
    std::size_t last;
  };
  // The files of the selected templates whose "FRAGMENT_RMSD" is below 2.5,
  // in name order: from their windows, or straight from the models named.
  std::vector<TemplateFile> template_files(const PoseMap& selected);
  std::vector<TemplateFile> template_files(const std::vector<const std::string*>& names, unsigned long window,
                                           const PoseMap& models);
  // Ends the process: the position has no template (882).
  [[noreturn]] void no_templates_found() const;
  // Writes the files into output's folder, the work shared out by loop (on
  // all workers without); a failure ends the process (886).
  void write_template_files(std::vector<TemplateFile> files, const PositionOutput& output) const;
  void write_template_files(std::vector<TemplateFile> files, const PositionOutput& output, const Loop& loop) const;
  // Appends the report block text to out (see write_cluster_info).
  void write_report_block(std::ostream& out, const std::string& text, bool has_members) const;

  // A fragment stretched from a seed: its model, its file name (without
  // folder) and its residues.
  struct StretchedFragment {
    const std::string* model;
    std::string name;
    std::unique_ptr<const core::pose::Pose> pose;
  };
  // The fragments extend_n_shrink writes, compared with the native structure
  // (a report line each) when report is not null; no_seed_line is the number
  // of the " no seed." line.
  std::vector<StretchedFragment> stretch_seeds(const PoseMap& seeds, const PoseMap& models, std::ostream* report,
                                               int no_seed_line);
  // Writes them into output's folder.
  void write_stretched(const std::vector<StretchedFragment>& fragments, const PositionOutput& output) const;

  std::map<std::string, float> min_scores;
  std::map<std::string, float> max_scores;
  unsigned long rsd_pos = 0;
  unsigned long total_residue = 0;
  bool slide_after_normalization = false;
  std::map<std::string, Score> scores;
  PoseMap extended_fragments;
  ClusteringSettings settings;
  char sec_struct = 0;
  core::pose::Pose native_pose;

  using TemplateWriter = std::function<void(FragmentCluster&, const PoseMap&)>;
  // Clusters the position's windows, selects its templates and has write
  // write them out, under the handlers of do_clustering.
  void cluster_and_write(PoseMap fragments, const TemplateWriter& write);
  // The windows clustered within the profile's radius, after the check that
  // there are at least as many as templates are required.
  FragmentCluster clustered(PoseMap fragments) const;
  // write given a position's cluster and its selected templates, which are
  // released afterwards with the position's windows.
  void write_selected(FragmentCluster& cluster, PoseMap selected, const TemplateWriter& write);
  // The report block and the template files of do_clustering, with record
  // completed for output's listeners.
  TemplateWriter report_writer(std::ostream& out, const PositionOutput& output, PositionRecord& record);
};

// Decimal, zero-filled to at least three digits: 7 -> "007", 1234 -> "1234".
std::string pad3(long number);
