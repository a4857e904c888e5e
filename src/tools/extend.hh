#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tools {

// extend -r @flags --path_to_models LIST [--path_to_native PDB]
// [--output_filename FILE] and the main program's options: the main
// program's road, every position's selected templates stretched along their
// models' secondary structure (and strand templates joined with their
// partner strands) instead of written as they are; with a native structure
// every stretched fragment's CA-RMSD to it in the report. False for a command
// line that does not fit.
bool extend(std::span<const std::string> arguments, std::ostream& out);

}  // namespace tools
