#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tools {

// segments -r @flags --path_to_models LIST [--score_list LIST]
// [--path_to_native PDB] [--score_cutoff X] and the main program's options:
// the consensus secondary structure of the models, its helix and strand
// segments, and for each segment its models ranked by score and its windows
// over the whole segment clustered, reported in "domb_cluster.out" with the
// segments' templates beside it in the working folder. Without a score list
// every model scores alike. False for a command line that does not fit.
bool segments(std::span<const std::string> arguments, std::ostream& out);

}  // namespace tools
