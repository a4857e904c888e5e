#pragma once

#include <iosfwd>

#include "front/CommandLine.hh"

namespace tools {

// merge OUT REPORT...: the reports of slice runs of one run joined into OUT
// in position order (merge_slice_reports); a refusal writes nothing.
void merge_slices(const Command& command, std::ostream& out);

}  // namespace tools
