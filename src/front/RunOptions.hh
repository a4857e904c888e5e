#pragma once

#include <string>
#include <vector>

#include "front/OptionValues.hh"
#include "road/ClusteringSettings.hh"
#include "road/PositionClusters.hh"

// The option values of a run on the road after defaulting, for every front
// that runs it.
struct RunOptions {
  std::string path_to_models;
  unsigned long window_size = 17;
  // The report's name; empty for a front that writes none by this option.
  std::string output_filename;
  // The selection settings and the radius; --number_of_fragment is also the
  // number of cluster-centre templates.
  ClusteringSettings settings;
  // Threads that compute the RMSDs of a position; by default the number of
  // cores.
  unsigned threads = 1;
  // The folder of everything the run writes; empty for the working folder.
  std::string output_dir;
  // A run into an output folder that holds another run replaces that run.
  bool overwrite = false;
  // The native structure; empty for none. The main program assesses its
  // templates against it at these CA-RMSD thresholds, in the order given.
  std::string path_to_native;
  std::vector<double> assess_thresholds;
  // The slice of the positions to cluster, by default all of them. A run
  // given either end is a slice run.
  PositionRange positions;
  bool slice = false;
};

// The run options of values, each option taken by values' front read with
// its default. Raises OptionError for a first position after the last.
RunOptions read_run_options(const OptionValues& values);
