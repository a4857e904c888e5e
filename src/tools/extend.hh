#pragma once

#include <iosfwd>

#include "front/CommandLine.hh"

namespace tools {

// extend -r @flags --path_to_models LIST [--path_to_native PDB]
// [--output_filename FILE] and the main program's options: the main
// program's road, every position's selected templates stretched along their
// models' secondary structure (and strand templates joined with their
// partner strands) instead of written as they are; with a native structure
// every stretched fragment's CA-RMSD to it in the report. The report, the
// stretched templates and the tables go into the output folder.
void extend(const Command& command, std::ostream& out);

}  // namespace tools
