/*
 * Splits the positional arguments into the output path, which comes first, and at least one report
 * path after it, then leaves the joining to merge_slice_reports.
 */
#include "tools/merge.hh"

#include <filesystem>
#include <vector>

#include "slices/ReportMerge.hh"

namespace tools {

void merge_slices(const Command& command, std::ostream&) {
  const std::vector<std::string>& arguments = command.positional;
  if (arguments.size() < 2) throw OptionError("merge needs OUT and one or more REPORT arguments");
  const std::vector<std::filesystem::path> reports(arguments.begin() + 1, arguments.end());
  merge_slice_reports(arguments.front(), reports);
}

}  // namespace tools
