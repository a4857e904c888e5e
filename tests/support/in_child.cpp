#include "support/in_child.hh"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace test_support {

RunResult run_in_child(const std::filesystem::path& working_dir, const std::function<void()>& body) {
  return run_captured(working_dir, [&body] {
    // An exception must not unwind into the test runner of the child.
    try {
      body();
    } catch (const std::exception& e) {
      std::cerr << "uncaught exception: " << e.what() << std::endl;
      _exit(126);
    }
    std::exit(0);
  });
}

}  // namespace test_support
