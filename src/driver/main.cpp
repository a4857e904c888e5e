/*
 * Passes the command line to run and returns its result as the exit status.
 */
#include "driver/driver.hh"

int main(int argc, char** argv) { return run(argc, argv); }
