#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The run's tab-separated tables as tests read them.
namespace test_support {

// One row keyed by the header row's column names.
using TableRow = std::map<std::string, std::string>;

// The rows under the header row, "#" lines skipped. A row with another number
// of fields than the header row fails the test.
std::vector<TableRow> read_table(const std::filesystem::path& path);

// The "# key<TAB>value" lines whose key starts with prefix, by key without it.
std::map<std::string, std::string> header_block(const std::filesystem::path& path, const std::string& prefix = "");

}  // namespace test_support
