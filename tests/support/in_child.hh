#pragma once

#include <filesystem>
#include <functional>

#include "support/test_support.hh"

namespace test_support {

// Runs body in a forked child without a terminal, in working_dir, with
// standard output and error captured (as run() does for programs), so that
// code which changes process-wide state or ends the process can be tested.
// A body that returns ends the child with status 0, one that throws with 126.
RunResult run_in_child(const std::filesystem::path& working_dir, const std::function<void()>& body);

}  // namespace test_support
