#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "front/CommandLine.hh"

namespace tools {

// One subcommand of vardelin-tools: its name, the front whose options it
// takes, the synopsis of its arguments for the usage text, what it does in
// one line, whether it takes arguments that are not options (files), and
// its body, given the command line as read. A body raises OptionError for
// arguments that do not fit, and typed errors carrying the text of the
// fatal line for its failures.
struct Subcommand {
  std::string_view name;
  Front front;
  std::string_view synopsis;
  std::string_view summary;
  bool takes_positional;
  void (*run)(const Command& command, std::ostream& out);
};

// Every subcommand, in the order the usage text lists them.
std::span<const Subcommand> subcommands();

// The usage text: every subcommand with its synopsis and summary.
void write_usage(std::ostream& out);
// A subcommand's help: its synopsis and summary, then its options.
void write_help(const Subcommand& command, std::ostream& out);

// The front: picks the subcommand named by the first argument, reads its
// command line and runs it. -h or --help prints the usage text on standard
// output, --version the version, a subcommand's -h or --help its help; all
// exit 0. A missing or unknown subcommand, a command line that does not fit
// and every failure print one "fatal: " line on standard error and give exit
// status 1 (a missing subcommand the usage text before it).
int run(int argc, char** argv);

}  // namespace tools
