#pragma once

#include <iosfwd>
#include <string>

// The usage text of the main program.
void write_usage_text(std::ostream& out);
// The usage text, then every option with its default and meaning ("--help").
void write_help(std::ostream& out);
// The program's name and version, then the instruction set its RMSD kernel
// runs on ("--version"). Raises UnavailablePath when VARDELIN_SIMD forces
// one the processor lacks.
std::string version_text();

// The whole run of the command line; returns the exit status of a complete
// run. A command line that cannot be used prints the usage text on standard
// output and a line on standard error that names the option and what it
// must be, and ends the process with status 1, as every failure does.
int run(int argc, char** argv);
