#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "road/ClusteringSettings.hh"
#include "road/PositionClusters.hh"
#include "road/Residue.hh"

// Command-line options by key, dashes included ("--window_size").
using OptionMap = std::map<std::string, std::string>;

// Pairs the arguments after the program name as key and value. "-r" and its
// value stay out of the map (the platform start-up reads them); a later value
// of a key replaces an earlier one; a key without a value is left out.
void option_parser(int argc, char** argv, OptionMap& options);

// The value of key, or fallback when it is absent or empty.
std::string text_option(const OptionMap& options, const std::string& key, const std::string& fallback);
// The value of key read as a decimal floating-point number the way the C
// library reads one (text that is not a number reads as 0), in single
// precision; fallback when it is absent or empty.
float real_option(const OptionMap& options, const std::string& key, float fallback);

// Prints the usage text on standard output and ends the process with status 1.
[[noreturn]] void usage();

// The usage text, then every option with its default and meaning ("--help").
void write_help(std::ostream& out);
// The program's name and version, then the instruction set its RMSD kernel
// runs on ("--version"). Raises UnavailablePath when VARDELIN_SIMD forces
// one the processor lacks.
std::string version_text();

// Every option key the run reads, dashes included, "-r" and the switches
// aside.
const std::vector<std::string>& known_option_keys();
// The known key nearest to key, letter case aside: the first that holds its
// name ("--radius" in "--cluster_radius"), else the first of those fewest
// edits away.
std::string nearest_option_key(const std::string& key);
// "  warning: " lines for every key of options the run does not read, each
// naming the nearest known key.
std::vector<std::string> unknown_option_warnings(const OptionMap& options);

// The option values of a run after defaulting.
struct RunOptions {
  std::string path_to_models;
  unsigned long window_size = 17;
  std::string output_filename = "rsd_scores.out";
  // The selection settings and the radius; --number_of_fragment is also the
  // number of cluster-centre templates.
  ClusteringSettings settings{.cluster_selection_mode = 1,
                              .proportion = 1,
                              .number_of_fragment = 200,
                              .fragment_per_cluster = 10,
                              .number_of_cluster_centers = 200,
                              .cluster_radius = 1.0f};
  // Threads that compute the RMSDs of a position: "--threads", by default
  // the number of cores.
  unsigned threads = 1;
  // "--output_dir": the folder of the report, the templates and the summary;
  // empty for the working folder.
  std::string output_dir;
  // "--overwrite 1": a run into an output folder that holds another run
  // removes that run's files first.
  bool overwrite = false;
  // "--first_position" and "--last_position": the slice of the positions to
  // cluster, by default all of them. A run given either is a slice run.
  PositionRange positions;
  bool slice = false;
  // "--path_to_native": the structure the templates are assessed against;
  // empty for none. "--assess_thresholds": the CA-RMSD thresholds of that
  // assessment, in the order given.
  std::string path_to_native;
  std::vector<double> assess_thresholds = {1.0, 1.5, 2.0};
};

// The options that shape what a run writes, as (key, value) texts: the
// values slices of one run must share.
std::vector<std::pair<std::string, std::string>> output_options(const RunOptions& options);

// Reads every option the run uses, each with its default when absent or
// empty. Empty when a value is out of range: a window of 0 or less, a
// negative number of templates, a radius that is not a finite number of at
// least 0, a --selection other than clusters or consensus, assessment
// thresholds that are not distinct finite numbers above 0 separated by commas, a number of threads that is not a whole
// number of at least 1, a seed that is not a whole number from 0 to 2^64 - 1, an --overwrite other than 0 or 1, or
// slice positions that are not whole numbers of at least 1 with the first not after the last.
std::optional<RunOptions> read_run_options(const OptionMap& options);

// The arguments without the value-less switch "--timings" (taken out only
// where an option name stands, so that it never shifts the pairing of the
// others); found tells whether it was there. The list ends with a null pointer.
std::vector<char*> without_timings_switch(int argc, char** argv, bool& found);

// A run's models, loaded.
struct LoadedRun {
  RunOptions options;
  PoseMap models;
  std::vector<ResidueProfile> profiles;
};

// The steps of a run up to its models, with their progress lines, for every
// front that runs the road: the command line read, the platform started, the
// options read and the models loaded. Empty when the command line is
// unusable: no option, a key without a value, no "-r", or a value out of
// range (read_run_options). Failures to start the platform or to read the
// models end the process. before_loading, when given, sees the option map
// and the options read from it before the models are read.
std::optional<LoadedRun> load_run(int argc, char** argv,
                                  const std::function<void(const OptionMap&, const RunOptions&)>& before_loading = {});

// The whole run of the command line; returns the exit status of a complete run.
int run(int argc, char** argv);
