#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utility/io/output_file.hh"

// Fields of the run's tab-separated tables. A field never holds a tab or a
// line end: backslash, tab, carriage return and line feed are written as
// \\, \t, \r and \n, the escapes that readers of such tables know.
std::string tsv_field(std::string_view text);
// The text an escaped field stands for.
std::string tsv_unescape(std::string_view field);
// The fields of one line, unescaped.
std::vector<std::string> tsv_fields(std::string_view line);
// Fixed-point text with the given number of decimals, as the report prints
// its distances.
std::string fixed_text(double value, int decimals);

// A table file made anew at path (a link at its name is replaced, not
// followed); what names it in messages ("summary file"). Raises
// std::runtime_error naming the file.
utility::io::OutputFile new_table_file(const std::string& path, const std::string& what);
// Closes it; raises std::runtime_error naming the file when anything written
// was lost.
void close_table_file(utility::io::OutputFile& file, const std::string& what);
