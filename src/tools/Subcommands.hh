#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace tools {

// One subcommand of vardelin-tools: its name, the synopsis of its arguments
// for the usage text, what it does in one line, and its body, which is given
// the arguments after the name and returns false when they do not fit the
// synopsis. Bodies end the process through fatal_exit when they fail.
struct Subcommand {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  bool (*run)(std::span<const std::string> arguments, std::ostream& out);
};

// Every subcommand, in the order the usage text lists them.
std::span<const Subcommand> subcommands();

// The front: picks the subcommand named by the first argument and runs it.
// An unknown or missing name, or arguments the subcommand does not take,
// print the usage text on standard error and give exit status 1; failures
// print one "fatal: " line on standard error and give exit status 1.
int run(int argc, char** argv);

}  // namespace tools
