/*
 * Dispatches the command line of vardelin-tools. run answers help and version requests itself;
 * otherwise it looks the first argument up in a constant table and hands the rest to
 * run_subcommand. There the arguments are parsed with the row's front, the row's function pointer
 * is called with standard output, and a standard exception from the body ends in a fatal exit. The
 * usage text, the lookup and the spelling suggestions read the same table, so a new row shows up
 * in all three.
 */
#include "tools/Subcommands.hh"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "common/Interrupts.hh"
#include "common/fatal.hh"
#include "startup/FileIO.hh"
#include "tools/assess.hh"
#include "tools/extend.hh"
#include "tools/fragments.hh"
#include "tools/geometry.hh"
#include "tools/merge.hh"
#include "tools/segments.hh"

namespace tools {

namespace {

constexpr std::string_view road_synopsis = "-r @flags --path_to_models LIST [--key value]...";

// Row order matters twice: the usage text lists the rows as they stand, and suggestion returns the
// first match. The bool tells parse_command whether arguments that are not options are accepted.
constexpr Subcommand table[] = {
    {"ss", Front::ss, "FILE...",
     "per file: the path, the DSSP letters ('-' for none) and the three-state string the pose carries", true,
     secondary_structure},
    {"torsions", Front::torsions, "FILE", "per residue: position, one-letter code, phi, psi and omega in degrees", true,
     torsions},
    {"fragments", Front::fragments, road_synopsis,
     "the templates the road selects at every position, written as one fragment file (fragments.frag17)", false,
     fragment_library},
    {"segments", Front::segments, road_synopsis,
     "helix and strand segments of the models' consensus secondary structure, each scored and clustered over its "
     "whole length: domb_cluster.out and the segments' templates",
     false, segments},
    {"extend", Front::extend, road_synopsis,
     "the road with every selected template stretched along its model's secondary structure (and joined with its "
     "partner strand): the report and the stretched templates",
     false, extend},
    {"assess", Front::assess, "--native PDB [--path_to_models LIST] [--output FILE] DIR | FRAGMENT_FILE",
     "the templates of a run's output folder or of a fragment file against the native structure: the overall "
     "figures, and the table (assessment.tsv)",
     true, assess},
    {"merge", Front::merge, "OUT REPORT...",
     "the reports of slice runs (--first_position, --last_position) of one run joined into OUT in position order", true,
     merge_slices},
};

bool is_help(std::string_view word) { return word == "-h" || word == "--help"; }

std::string lower_case(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold for
  // bytes above 127, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

const Subcommand* find_subcommand(std::string_view name) {
  const auto found =
      std::find_if(std::begin(table), std::end(table), [name](const Subcommand& c) { return c.name == name; });
  // Points into the static table, so the result stays valid for the whole run; null means no
  // exact, case-sensitive match.
  return found == std::end(table) ? nullptr : &*found;
}

// "; did you mean ss?" for a name that differs from a subcommand's only in
// letter case or by a missing end.
std::string suggestion(std::string_view name) {
  const std::string lower = lower_case(name);
  for (const Subcommand& command : table) {
    // Every name starts with the empty string, so without the first test an empty argument would
    // suggest ss. "Seg" becomes "seg" and gives segments; "s" gives ss, the earlier row.
    if (!lower.empty() && (command.name == lower || command.name.starts_with(lower)))
      return "; did you mean " + std::string(command.name) + "?";
  }
  return "";
}

// Runs the subcommand on the arguments after its name.
int run_subcommand(const Subcommand& command, const std::vector<std::string>& arguments) {
  const std::string help_hint = " (vardelin-tools " + std::string(command.name) + " --help lists its arguments)";
  try {
    const Command parsed = parse_command(command.front, arguments, command.takes_positional);
    if (parsed.help) {
      write_help(command, std::cout);
      return 0;
    }
    command.run(parsed, std::cout);
  } catch (const OptionError& e) {
    // Only errors in the arguments get the hint towards --help. Handlers are tried in order, so
    // the general one stands last and leaves the typed errors their own endings.
    fatal_exit(e.what() + help_hint);
  } catch (const ListFileError& e) {
    FileIO::exit_unreadable_list(e);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
  std::cout.flush();
  return 0;
}

}  // namespace

std::span<const Subcommand> subcommands() { return table; }

void write_usage(std::ostream& out) {
  out << "Usage: vardelin-tools SUBCOMMAND ARGUMENTS...\n";
  for (const Subcommand& command : table)
    out << "  vardelin-tools " << command.name << " " << command.synopsis << "\n      " << command.summary << "\n";
  out << "vardelin-tools SUBCOMMAND --help shows a subcommand's options; vardelin-tools --version the version.\n";
  out.flush();
}

void write_help(const Subcommand& command, std::ostream& out) {
  out << "Usage: vardelin-tools " << command.name << " " << command.synopsis << "\n  " << command.summary << "\n\n";
  out << "Options (--key value or --key=value, each at most once):\n";
  write_option_help(command.front, out);
  // setw holds for one item only, but left stays set on the stream, so right is restored for later
  // output.
  out << "  " << std::left << std::setw(47) << "-h, --help"
      << "this text\n"
      << std::right;
  out.flush();
}

int run(int argc, char** argv) {
  remove_pending_files_on_interrupt();
  if (argc < 2) {
    write_usage(std::cerr);
    fatal_exit("no subcommand given");
  }
  const std::string name = argv[1];
  if (is_help(name)) {
    write_usage(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << "vardelin-tools " << VARDELIN_VERSION << std::endl;
    return 0;
  }
  const Subcommand* command = find_subcommand(name);
  // fatal_exit must not return here, since the next line dereferences command.
  if (!command) fatal_exit("unknown subcommand " + name + suggestion(name) + " (vardelin-tools --help lists them)");
  // Skips the program and subcommand names; with argc 2 the two iterators are equal and the vector
  // is empty.
  return run_subcommand(*command, std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace tools
