#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "front/OptionValues.hh"

// The main program's command line in its pairs of key and value: the
// arguments after the program name taken two by two, as long as a pair's key
// exists. A key "--key=value" of a known key is that pair in one argument.
// The switches (the table's flags, and -h, --help, --version) are taken out
// where a key stands, so that they never shift the pairing of the others;
// "-r" and its value stay out of the pairs (the platform start reads them).
struct MainCommandLine {
  // Keys as given, dashes included; a later value of a key replaces an
  // earlier one.
  std::map<std::string, std::string> pairs;
  // The last key when it has no value.
  std::string unpaired_key;
  bool help = false;
  bool version = false;
  // The table's flags given.
  std::set<std::string> switches;
  // The arguments without the switches, the program name first: what the
  // platform start looks for "-r" in.
  std::vector<std::string> arguments;
  // The argument after the first "-r" among the arguments; empty for none.
  std::string flags;
};
MainCommandLine pair_main_arguments(int argc, char** argv);

// The options of the main program's pairs: unknown keys give a warning line
// each (naming the nearest key) and are otherwise ignored; the warnings of
// values read in part follow. Raises OptionError for a value the program
// refuses.
struct MainOptions {
  OptionValues values{Front::main};
  std::vector<std::string> warnings;
};
MainOptions read_main_options(const MainCommandLine& command_line);

// A subcommand's command line, read strictly: every key the front takes,
// "--key value" or "--key=value", each at most once; -h or --help anywhere a
// key stands asks for the help. Words that are not keys are the positional
// arguments, refused unless takes_positional. Raises OptionError.
struct Command {
  OptionValues values;
  std::vector<std::string> positional;
  bool help = false;
};
Command parse_command(Front front, std::span<const std::string> arguments, bool takes_positional);
