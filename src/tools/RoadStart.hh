#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/pose/Pose.hh"
#include "front/CommandLine.hh"
#include "front/RunSetup.hh"

// What the subcommands that run the road on a list of models share.
namespace tools {

// The start of a road subcommand, with the main program's lines: the
// required options checked, the platform started from the argument of -r,
// the set-up made (RunSetup: the output folder, its lock) and the models
// loaded, with the flags file and the native structure as inputs of the run.
// Raises OptionError and the set-up's typed errors.
std::unique_ptr<RunSetup> start_road(const Command& command, const RunOptions& options, RunWrites writes);

// The native structure at path, which must have the models' number of
// residues. Raises RunRefusal naming the file.
core::pose::Pose read_native(const std::string& path, std::size_t residues);

}  // namespace tools
