#pragma once

#include <iosfwd>

#include "front/CommandLine.hh"

namespace tools {

// fragments -r @flags --path_to_models LIST [--key value]...: the road of
// the main program with its options, every position's selected templates
// written as one fragment file in the output folder, named by the window
// (fragments.frag9), in place of the report and the template files. The file
// is written under a temporary name and takes its name once whole.
void fragment_library(const Command& command, std::ostream& out);

}  // namespace tools
