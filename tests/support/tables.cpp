/*
 * Splits the program's tab-separated output into maps, so that tests look values up by column or
 * key and not by position. Rows and "#" lines are read by separate functions from the same file.
 */
#include "support/tables.hh"

#include <gtest/gtest.h>

#include "output/Tsv.hh"
#include "support/test_support.hh"

namespace test_support {

std::vector<TableRow> read_table(const std::filesystem::path& path) {
  std::vector<TableRow> rows;
  std::vector<std::string> columns;
  for (const std::string& line : split_lines(read_file(path))) {
    if (line.starts_with("#")) continue;
    const std::vector<std::string> fields = tsv_fields(line);
    // The first line without "#" names the columns.
    if (columns.empty()) {
      columns = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), columns.size()) << line;
    TableRow row;
    for (std::size_t k = 0; k < columns.size() && k < fields.size(); ++k) row[columns[k]] = fields[k];
    rows.push_back(row);
  }
  return rows;
}

std::map<std::string, std::string> header_block(const std::filesystem::path& path, const std::string& prefix) {
  std::map<std::string, std::string> values;
  for (const std::string& line : split_lines(read_file(path))) {
    if (!line.starts_with("# " + prefix)) continue;
    // Skips "# " and the prefix: with prefix "a.", the line "# a.b<TAB>5" gives key "b" and value
    // "5".
    const auto fields = tsv_fields(line.substr(2 + prefix.size()));
    if (fields.size() == 2) values[fields[0]] = fields[1];
  }
  return values;
}

}  // namespace test_support
