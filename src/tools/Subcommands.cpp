#include "tools/Subcommands.hh"

#include <algorithm>
#include <iostream>
#include <vector>

#include "common/Interrupts.hh"
#include "tools/assess.hh"
#include "tools/extend.hh"
#include "tools/fragments.hh"
#include "tools/geometry.hh"
#include "tools/merge.hh"
#include "tools/segments.hh"

namespace tools {

namespace {

constexpr Subcommand table[] = {
    {"ss", "FILE...", "per file: the path, the DSSP letters ('-' for none) and the three-state string the pose carries",
     secondary_structure},
    {"torsions", "FILE", "per residue: position, one-letter code, phi, psi and omega in degrees", torsions},
    {"fragments",
     "-r @flags --path_to_models LIST [--window_size N] [--number_of_fragment N] [--fragment_per_cluster N] "
     "[--cluster_selection_mode N] [--proportion N] [--cluster_radius X] [--selection clusters|consensus]",
     "the templates the road selects at every position, written as one fragment file (fragments.frag17)",
     fragment_library},
    {"segments",
     "-r @flags --path_to_models LIST [--window_size N] [--number_of_fragment N] [--fragment_per_cluster N] "
     "[--cluster_selection_mode 1|2] [--proportion 1|2] [--cluster_radius X] [--threads N] "
     "[--score_list LIST] [--path_to_native PDB] [--score_cutoff X]",
     "helix and strand segments of the models' consensus secondary structure, each scored and clustered over its "
     "whole length: domb_cluster.out and the segments' templates",
     segments},
    {"extend",
     "-r @flags --path_to_models LIST [--window_size N] [--number_of_fragment N] [--fragment_per_cluster N] "
     "[--cluster_selection_mode 1|2] [--proportion 1|2] [--cluster_radius X] [--threads N] "
     "[--path_to_native PDB] [--output_filename FILE]",
     "the road with every selected template stretched along its model's secondary structure (and joined with its "
     "partner strand): the report and the stretched templates",
     extend},
    {"assess", "--native PDB [--assess_thresholds X,Y,...] [--output FILE] DIR | FRAGMENT_FILE --path_to_models LIST",
     "the templates of a run's output folder or of a fragment file against the native structure: the overall "
     "figures, and the table (assessment.tsv)",
     assess},
    {"merge", "OUT REPORT...",
     "the reports of slice runs (--first_position, --last_position) of one run joined into OUT in position order",
     merge_slices},
};

void print_usage(std::ostream& out) {
  out << "Usage: vardelin-tools SUBCOMMAND ARGUMENTS...\n";
  for (const Subcommand& command : table)
    out << "  vardelin-tools " << command.name << " " << command.synopsis << "\n      " << command.summary << "\n";
}

}  // namespace

std::span<const Subcommand> subcommands() { return table; }

int run(int argc, char** argv) {
  remove_pending_files_on_interrupt();
  const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
  const std::string_view name = argc >= 2 ? argv[1] : "";
  const auto command =
      std::find_if(std::begin(table), std::end(table), [name](const Subcommand& c) { return c.name == name; });
  if (command == std::end(table) || !command->run(arguments, std::cout)) {
    print_usage(std::cerr);
    return 1;
  }
  std::cout.flush();
  return 0;
}

}  // namespace tools
