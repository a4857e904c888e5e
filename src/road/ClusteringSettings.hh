#pragma once

#include <cstdint>
#include <optional>

// How a position's templates are chosen from its clusters: the division among
// the clusters and the picking within them ("--selection clusters"), or the
// windows nearest the consensus of the windows' neighbourhoods, keeping the
// other sizeable clusters' share ("--selection consensus").
enum class TemplateSelection { clusters, consensus };

// How the windows of a position are clustered and its templates picked: one
// value carried from the command line through the fragment manager and each
// residue profile to the clustering of the position.
struct ClusteringSettings {
  // Picking within a cluster: 1 at random, 2 nearest to the centre first.
  unsigned long cluster_selection_mode = 0;
  // Division among the clusters: 1 in proportion to their sizes, 2 equally.
  unsigned long proportion = 0;
  // Templates per position; also the least number of windows a position needs.
  unsigned long number_of_fragment = 0;
  // Equal division: templates per cluster; proportional division: the least
  // number of clusters to draw from.
  unsigned long fragment_per_cluster = 0;
  // Cluster-centre templates the template-fragment writer takes.
  unsigned long number_of_cluster_centers = 0;
  // CA-RMSD radius of the clustering.
  float cluster_radius = 0.0f;
  // The run seed of the random picks ("--seed"); the clock without one
  // (PickSeeding).
  std::optional<std::uint64_t> seed = std::nullopt;
  TemplateSelection selection = TemplateSelection::clusters;

  void set_selection_mode(unsigned long mode, unsigned long proportion_mode) {
    cluster_selection_mode = mode;
    proportion = proportion_mode;
  }
  void set_selection_number(unsigned long number, unsigned long per_cluster, unsigned long centers) {
    number_of_fragment = number;
    fragment_per_cluster = per_cluster;
    number_of_cluster_centers = centers;
  }
  ClusteringSettings with_radius(float radius) const {
    ClusteringSettings settings = *this;
    settings.cluster_radius = radius;
    return settings;
  }
};
