#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tools {

// merge OUT REPORT...: the reports of slice runs of one run joined into OUT
// in position order (merge_slice_reports); a refusal ends the process with
// one fatal line and writes nothing.
bool merge_slices(std::span<const std::string> arguments, std::ostream& out);

}  // namespace tools
