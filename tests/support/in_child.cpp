#include "support/in_child.hh"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

bool in_forked_child = false;

}  // namespace

// Asked by LeakSanitizer (in sanitizer builds) when the process ends. A child
// forked by run_in_child holds copies of the test process's objects but not
// the threads that own them (their thread-local data, the pool's work), which
// its leak check would report as lost, besides warning that it cannot stop
// those threads. Its leaks are the test process's, checked when that ends.
extern "C" int __lsan_is_turned_off() { return in_forked_child ? 1 : 0; }

namespace test_support {

RunResult run_in_child(const std::filesystem::path& working_dir, const std::function<void()>& body) {
  return run_captured(working_dir, [&body] {
    in_forked_child = true;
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
