#pragma once

#include <string>
#include <string_view>
#include <vector>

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
