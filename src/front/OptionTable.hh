#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "front/Fronts.hh"

// What an option's value is.
enum class ValueKind {
  // Any text that is not empty.
  text,
  // A whole decimal number from min to max.
  whole,
  // A finite decimal number from real_min to real_max.
  real,
  // One of the words of value_name ("0|1").
  choice,
  // No value: the key alone switches it on.
  flag,
};

// One option of the command lines: every front parses its command line and
// prints its --help from the rows it takes, and the summary header and the
// slice record are written from them. A key may have several rows for
// different fronts; a front takes the first row of a key that names it.
struct OptionRow {
  std::string_view key;
  ValueKind kind;
  // How help shows the value ("N", "FILE", "DIR"); a choice's words, '|' between.
  std::string_view value_name;
  // The value of an option not given, read as a given one is; empty for none.
  std::string_view default_value;
  // What help shows as the default where it is not default_value ("all cores").
  std::string_view default_shown;
  std::string_view meaning;
  Fronts fronts;
  // The range of a whole or a real value.
  std::int64_t min = 0;
  std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  double real_min = 0.0;
  double real_max = std::numeric_limits<float>::max();
  bool required = false;
  // A real must lie above real_min, not at it.
  bool above_min = false;
  // Several values of kind (whole or real), separated by commas ("3,9").
  bool list = false;
  // A list's values are all different.
  bool distinct = false;
  // On the main program, the reading of its original command line: a whole
  // number or a real as the C library reads one (leading blanks, a sign, the
  // longest number; text that is no number reads as 0), within 32 bits for a
  // whole one, and any text as the value, one that looks like a key included.
  bool lenient = false;
  // Written, after defaulting, to the header block of the run's summary.
  bool recorded = false;
  // Shapes what a run writes: the slices of one run must agree on it.
  bool shared_by_slices = false;
  // Left out of the slice record at its default, which records of the runs
  // before the option came about hold without it.
  bool unrecorded_in_slices_at_default = false;
  // How a record writes the value of such an option that has none ("clock").
  std::string_view unset_record = {};
};

std::span<const OptionRow> option_table();
// The row of key that front takes; null when it takes none.
const OptionRow* find_option(Front front, std::string_view key);
// The rows front takes, in table order.
std::vector<const OptionRow*> options_of(Front front);
// The key of front nearest to key, letter case aside: the first that holds
// its name ("--radius" in "--cluster_radius"), else the first of those
// fewest edits away. Empty when front takes no option.
std::string nearest_key(Front front, std::string_view key);
// What a value of row must be ("a whole number from 1 to 2147483647").
std::string requirement(const OptionRow& row);
// One line per option of front: the key and its value, the default, the meaning.
void write_option_help(Front front, std::ostream& out);
