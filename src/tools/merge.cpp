/*
 * Passes the first argument as output and the rest as reports to merge_slice_reports, turning its
 * exceptions into a fatal exit.
 */
#include "tools/merge.hh"

#include <exception>
#include <filesystem>
#include <vector>

#include "common/fatal.hh"
#include "slices/ReportMerge.hh"

namespace tools {

bool merge_slices(std::span<const std::string> arguments, std::ostream&) {
  if (arguments.size() < 2) return false;
  // Two arguments are the minimum, so at least one report remains after OUT.
  const std::vector<std::filesystem::path> reports(arguments.begin() + 1, arguments.end());
  try {
    merge_slice_reports(arguments.front(), reports);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
  return true;
}

}  // namespace tools
