#pragma once

#include <map>
#include <string>
#include <vector>

#include "road/WindowClustering.hh"

// What the clustering of one position leaves for its template selection, its
// report block and its template files besides the windows themselves: the
// clusters by number (member names, centre first) and every member's CA-RMSD
// to the centre of its cluster. A position can be clustered in one process
// and selected, reported and written in another from this value alone (with
// the models to cut the selected windows from).
struct PositionClusters {
  std::map<int, std::vector<std::string>> clusters;
  std::map<std::string, float> distance2center;

  bool operator==(const PositionClusters&) const = default;
};

// A position clustered ahead of its turn: its clusters and its report block,
// from which its turn selects, reports and writes it.
struct ClusteredPosition {
  PositionClusters clusters;
  // The block as write_cluster_info writes it.
  std::string report_block;
  // The windows' coordinates, kept for the selections that read them.
  WindowCoordinates windows;
};

// The residue positions first..last of a run (numbers from 1, inclusive).
struct PositionRange {
  unsigned long first = 1;
  unsigned long last = static_cast<unsigned long>(-1);

  bool contains(unsigned long position) const { return first <= position && position <= last; }
};
