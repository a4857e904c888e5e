#pragma once

#include <iosfwd>

#include "front/CommandLine.hh"

namespace tools {

// segments -r @flags --path_to_models LIST [--score_list LIST]
// [--path_to_native PDB] [--score_cutoff X] and the main program's options:
// the consensus secondary structure of the models, its helix and strand
// segments, and for each segment its models ranked by score and its windows
// over the whole segment clustered, reported in "domb_cluster.out" with the
// segments' templates and the tables beside it in the output folder.
// Without a score list every model scores alike.
void segments(const Command& command, std::ostream& out);

}  // namespace tools
