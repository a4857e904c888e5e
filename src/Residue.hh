#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"
#include "src/Score.hh"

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
  void set_selection_mode(unsigned long mode, unsigned long proportion_mode);
  void set_selection_number(unsigned long number, unsigned long per_cluster, unsigned long centers);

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

  // Clusters the position's windows within radius, selects its templates,
  // appends its block to the report and writes the templates as PDB files.
  // Ends the process on failure.
  void do_clustering(float radius, PoseMap fragments, std::ostream& out);
  void write_cluster_info(std::ostream& out, FragmentCluster& cluster) const;
  // pad3(rsd_pos) + "_" + pad3(rsd_pos + total_residue - 1).
  std::string get_suffix_filename() const;
  // Writes each template whose "FRAGMENT_RMSD" is below 2.5 to
  // name + "_" + suffix + ".pdb". Ends the process on failure.
  void write_clustered_pose(const PoseMap& selected);

  // name + "_" + pad3(a) + "_" + pad3(b).
  std::string extend_filename(const std::string& name, int a, int b) const;
  // Writes pose to extend_filename(name, a, b) + ".pdb", the first form only
  // when rmsd is below 2.5.
  void write_clustered_pose(const std::string& name, const core::pose::Pose& pose, int a, int b, float rmsd) const;
  void write_clustered_pose(const std::string& name, const core::pose::Pose& pose, int a, int b) const;
  void write_rmsd2native(std::ostream& out, const std::string& name, int a, int b, float rmsd) const;
  // The extended windows of the selected names that have a non-empty one; a
  // name looked up is entered in extended_fragments.
  PoseMap get_extended_selected_templates(const PoseMap& selected);

private:
  std::map<std::string, float> min_scores;
  std::map<std::string, float> max_scores;
  unsigned long rsd_pos = 0;
  unsigned long total_residue = 0;
  bool slide_after_normalization = false;
  std::map<std::string, Score> scores;
  PoseMap extended_fragments;
  unsigned long cluster_selection_mode = 0;
  unsigned long proportion = 0;
  unsigned long number_of_fragment = 0;
  unsigned long fragment_per_cluster = 0;
  unsigned long number_of_cluster_centers = 0;
  char sec_struct = 0;
  core::pose::Pose native_pose;
};

// Decimal, zero-filled to at least three digits: 7 -> "007", 1234 -> "1234".
std::string pad3(long number);
