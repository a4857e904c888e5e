#pragma once

#include <iosfwd>

#include "front/CommandLine.hh"

namespace tools {

// assess --native PDB DIR, or assess --native PDB FRAGMENT_FILE
// --path_to_models LIST (both with --assess_thresholds X,Y,... and --output
// FILE, by default assessment.tsv in the working folder): the templates of a
// run's output folder (its summary, report and index, with the models its
// summary names unless --path_to_models names others) or of a fragment file
// assessed against the native structure. Prints the overall figures and
// writes the table.
void assess(const Command& command, std::ostream& out);

}  // namespace tools
