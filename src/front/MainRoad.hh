#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "front/OptionValues.hh"
#include "output/SummaryTable.hh"
#include "road/FragmentManager.hh"

// The position loop of a run: the manager's, or one spread over processes.
// report_path names the report stream out writes to.
using PositionLoop =
    std::function<void(FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models,
                       std::ostream& out, const std::string& report_path, const PositionRange& slice)>;

// What a caller in the same process may give the road besides its options.
struct RoadCall {
  // The models, in place of the list of --path_to_models.
  std::optional<std::vector<std::string>> model_files;
  // The progress line on standard error when that is a terminal.
  bool progress_line = true;
};

// The main program's road from its options on, with its lines on standard
// output: the set-up (RunSetup), the models, the start checks, every
// position of the run (or its slice) in order through loop, the report, the
// tables and a slice run's record. flags_file is the platform's flags file,
// an input of the run. Raises the set-up's typed errors (OptionError,
// OutputRefusal, FolderInUse, ListFileError, ModelReadError, RunRefusal,
// InputOverwrite) and std::runtime_error for a file that cannot be written;
// a failure at a position ends the process through fatal_exit (under a
// FatalCapture it raises CapturedFatal). Returns the summary's rows.
std::vector<PositionSummary> run_main_road(const OptionValues& values, const std::string& flags_file,
                                           const PositionLoop& loop, RoadCall call = {});
// The manager's own loop.
void cluster_positions(FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models,
                       std::ostream& out, const std::string& report_path, const PositionRange& slice);
