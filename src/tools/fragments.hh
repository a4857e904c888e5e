#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tools {

// fragments -r @flags --path_to_models LIST [option value]...: the road of
// the main program with its options, every position's selected templates
// written as one fragment file in the working folder, named by the window
// (fragments.frag9) in place of the report and the template files.
bool fragment_library(std::span<const std::string> arguments, std::ostream& out);

}  // namespace tools
