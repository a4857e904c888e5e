#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"
#include "road/ClusteringSettings.hh"
#include "road/PickSeeding.hh"
#include "road/PositionClusters.hh"
#include "road/WindowClustering.hh"

class DistMatrix;

// The fragment windows of one residue position (one window per model, keyed by
// model name), their clusters by CA-RMSD within a radius, and the template
// fragments selected from those clusters.
class FragmentCluster {
public:
  FragmentCluster() = default;
  explicit FragmentCluster(std::map<std::string, core::pose::Pose> poses);
  // A position clustered elsewhere, without its windows: selection works on
  // it, and set_poses then gives it the windows of the selected templates.
  explicit FragmentCluster(PositionClusters clustered);
  // The same with the coordinates of all its windows, in name order, which
  // the consensus selection reads in place of the windows.
  FragmentCluster(PositionClusters clustered, WindowCoordinates windows);

  void set_total_residue(unsigned long n);
  // How the random picks seed the generator; the clock unless set.
  void set_pick_seeding(const PickSeeding& seeding) { pick_seeding = seeding; }
  // Called once per object: the window names are appended, not replaced.
  void set_poses(std::map<std::string, core::pose::Pose> poses);

  // CA atoms of the protein residues in residue order, x, y, z in single
  // precision, centred on their centroid; empty when there is no such atom.
  void get_normalized_ca_xyz_from_pose(core::pose::Pose pose, std::vector<float>& xyz);
  void get_normalized_ca_xyz_from_poses(std::map<std::string, std::vector<float>>& xyz_by_name);
  std::vector<float> get_coordinates(std::string name);

  // Takes the biggest cluster within radius among the windows not yet
  // clustered until every window belongs to one; numbers them from 0.
  void do_clustering_using_kestrune(float radius);
  // Records one cluster (structure indices, centre first) under its number and
  // takes its members out of remaining.
  void parse_clusters(DistMatrix& dm, std::vector<int> members, std::vector<int>& remaining, int cluster_number);

  std::map<int, std::vector<std::string>> get_clusters_info();
  // The clusters in place, for readers that need no copy of them.
  const std::map<int, std::vector<std::string>>& clusters_info() const { return clusters; }
  // A name never clustered is entered with distance 0.
  float get_distance2center(std::string name);
  // The clusters and the distances to their centres, for selecting,
  // reporting and writing the position in another process.
  PositionClusters clustering() const { return {clusters, distance2center}; }

  // Template selection: a division stage gives every cluster its count of
  // templates, a picking stage picks that many of its members.
  // The four selection settings of the road; the radius is not read.
  std::map<std::string, core::pose::Pose> get_selected_templates(const ClusteringSettings& settings);
  // Its two halves: the picking of the names (divisions, picks, the count
  // check), then the windows of the picked names, a copy of those kept.
  // By settings.selection: the division and picking, or the consensus.
  void select_templates(const ClusteringSettings& settings);
  // Before an equal division that cannot give the position its templates: a
  // warning on standard error naming a --fragment_per_cluster that can
  // (defined in road/EqualShares.cpp).
  void warn_of_equal_division_failure(const ClusteringSettings& settings) const;
  // The division stage and the picking stage, then the count check.
  void divide_and_pick(const ClusteringSettings& settings);
  // The consensus selection (road/ConsensusSelection.hh) of the windows held,
  // every one of them clustered (defined in road/ConsensusSelection.cpp).
  // Raises std::runtime_error when fewer windows than templates are held.
  void select_by_consensus(const ClusteringSettings& settings);
  // The normalised CA coordinates of the windows held: those the clustering
  // gathered, or gathered now for windows set after it.
  const WindowCoordinates& window_coordinates();
  std::map<std::string, core::pose::Pose> collect_selected_templates();
  std::map<std::string, core::pose::Pose> get_selected_templates(unsigned long cluster_selection_mode,
                                                                 unsigned long proportion,
                                                                 unsigned long number_of_fragment,
                                                                 unsigned long fragment_per_cluster);
  void divide_proportions(std::vector<int>& counts, unsigned long number_of_fragment,
                          unsigned long fragment_per_cluster);
  void divide_equally(std::vector<int>& counts, unsigned long number_of_fragment, unsigned long fragment_per_cluster);
  void make_balance(std::vector<int>& counts, std::vector<unsigned long>& spare, unsigned long& total,
                    unsigned long missing);
  void add_elements_randomly(std::vector<int>& counts, unsigned long n);
  void remove_elements_randomly(std::vector<int>& counts, unsigned long n);
  void select_templates_randomly(std::vector<int> counts);
  void select_templates_sequentially(std::vector<int> counts);
  // The picked names in picking order, cluster by cluster.
  const std::vector<std::string>& get_selected_templates_id() const { return selected_template_ids; }

  // Read access to the selection and the cluster centres (defined in
  // fragments/FragmentFileWriting.cpp, as are the fragment file writers).

  // The templates that selection picked, by model name.
  std::map<std::string, core::pose::Pose> get_selected_templates() const { return selected_templates; }
  // Whether cluster cluster_number has more than n members; false for a
  // number without a cluster (the clusters are left as they are).
  bool is_more_than(unsigned long cluster_number, unsigned long n) const;
  // The windows of the centres of the first n clusters, up to the first
  // cluster of fewer than two members. Warns on standard error when n
  // exceeds the number of clusters.
  std::map<std::string, core::pose::Pose> get_cluster_center_templates(unsigned long n) const;

  // Fragment files.

  // Appends the block of one position to a fragment file: a header line
  // with the number of fragments, then every fragment in name order. The
  // fragments are windows of fragment_size residues or windows widened by a
  // residue on each side (by two on one side at a chain end); fragment_size
  // residues of each are written. An empty map writes the header alone.
  // Raises std::invalid_argument, before anything is written, when a
  // fragment has another length than the first or than those two.
  void write_fragments(std::ostream& out, const std::map<std::string, core::pose::Pose>& fragments,
                       unsigned long position) const;
  // Appends residues first..last of pose as one fragment, one line each,
  // numbered from position, then an empty line. The structure id is the
  // first four characters of name and the chain its sixth. An empty pose, a
  // name shorter than five characters or residues outside the pose end the
  // process before anything is written.
  void write_fragment(const std::string& name, const core::pose::Pose& pose, std::ostream& out, unsigned long position,
                      unsigned long first, unsigned long last) const;

private:
  // Records one cluster (structure indices, centre first) under its number,
  // the distance of its k-th member to the centre being distance_to_centre(k).
  void record_cluster(const std::vector<int>& members, int cluster_number,
                      const std::function<float(std::size_t)>& distance_to_centre);

  unsigned long total_residue = 0;
  unsigned long fragment_size = 0;
  std::map<std::string, core::pose::Pose> poses;
  std::map<std::string, core::pose::Pose> selected_templates;
  std::map<int, std::vector<std::string>> clusters;
  std::vector<std::string> selected_template_ids;
  std::map<std::string, float> distance2center;
  std::vector<std::string> pose_names;
  PickSeeding pick_seeding;
  WindowCoordinates window_coordinates_;
};

// Erases the first element equal to value, keeping the order of the rest.
void remove(std::vector<int>& v, int value);
