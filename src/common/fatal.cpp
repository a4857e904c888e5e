#include "common/fatal.hh"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void fatal_exit(const std::string& report) {
  std::cout.flush();
  std::cerr << "fatal: " << report << std::endl;
  std::exit(1);
}
