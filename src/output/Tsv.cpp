/*
 * Turns text and numbers into fields of tab-separated tables and back, and opens and closes the
 * table files with errors that name them. Escaping removes raw tabs and line ends from a field,
 * which is what lets tsv_fields split a line at tabs first and unescape each piece afterwards.
 */
#include "output/Tsv.hh"

#include <charconv>
#include <exception>
#include <stdexcept>

std::string tsv_field(std::string_view text) {
  std::string field;
  field.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        field += "\\\\";
        break;
      case '\t':
        field += "\\t";
        break;
      case '\r':
        field += "\\r";
        break;
      case '\n':
        field += "\\n";
        break;
      default:
        field += c;
    }
  }
  return field;
}

std::string tsv_unescape(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t k = 0; k < field.size(); ++k) {
    // A backslash that ends the field has nothing to escape and is kept as it is.
    if (field[k] != '\\' || k + 1 == field.size()) {
      text += field[k];
      continue;
    }
    // Steps over the escaped character too, so an escaped backslash followed by the letter t does
    // not turn into a tab.
    switch (field[++k]) {
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'n':
        text += '\n';
        break;
      default:
        text += field[k];
    }
  }
  return text;
}

std::vector<std::string> tsv_fields(std::string_view line) {
  std::vector<std::string> fields;
  // Adjacent tabs give empty fields, and an empty line gives one empty field, so the result is
  // never empty.
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(tsv_unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string fixed_text(double value, int decimals) {
  char digits[64];
  // to_chars ignores the locale, so the decimal sign is a point: 2.5 with 3 decimals is "2.500".
  // It adds no terminator, hence the end pointer.
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
  return std::string(digits, end);
}

utility::io::OutputFile new_table_file(const std::string& path, const std::string& what) {
  try {
    return utility::io::OutputFile(path, utility::io::OutputFile::Opening::replacing);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot open " + what + " " + path + ": " + e.what());
  }
}

void close_table_file(utility::io::OutputFile& file, const std::string& what) {
  try {
    file.close();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write " + what + " " + file.path() + ": " + e.what());
  }
}
