/*
 * Hands the command line to tools::run and returns its exit status.
 */
#include "tools/Subcommands.hh"

int main(int argc, char** argv) { return tools::run(argc, argv); }
