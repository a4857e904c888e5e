/*
 * Gathers model paths from a list file or a folder and renders text with hidden characters made
 * visible for messages. The list reader takes bytes straight from the stream buffer and checks
 * each line while it grows, so a bad line is refused before the rest is read. Its errors show the
 * partly read line through shown_path, which cuts and then escapes it. Both escaped and
 * unseen_characters test for a control byte first and then for a sequence in the invisible
 * character table, so they agree on what counts as hidden.
 */
#include "startup/ModelList.hh"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <system_error>

#include "startup/ModelErrors.hh"

namespace {

// The name carries its article, since unseen_characters puts it unchanged between parentheses.
struct UnseenCharacter {
  std::string_view bytes;
  std::string_view name;
};

// The Unicode characters that look like nothing or like a blank, by their
// UTF-8 bytes.
constexpr UnseenCharacter invisible_characters[] = {
    {"\xef\xbb\xbf", "a byte-order mark"},
    {"\xc2\xa0", "a no-break space"},
    {"\xc2\xad", "a soft hyphen"},
    {"\xe2\x80\x8b", "a zero-width space"},
    {"\xe2\x80\x8c", "a zero-width non-joiner"},
    {"\xe2\x80\x8d", "a zero-width joiner"},
    {"\xe2\x80\x8e", "a left-to-right mark"},
    {"\xe2\x80\x8f", "a right-to-left mark"},
    {"\xe2\x80\xa8", "a line separator"},
    {"\xe2\x80\xa9", "a paragraph separator"},
    {"\xe2\x80\xaf", "a narrow no-break space"},
    {"\xe2\x81\xa0", "a word joiner"},
    {"\xe3\x80\x80", "an ideographic space"},
};

// The parameter is unsigned so that UTF-8 bytes from 0x80 up, negative in a signed char, do not
// count as below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The name of the control character c.
std::string_view control_name(unsigned char c) {
  switch (c) {
    case '\t':
      return "a tab";
    case '\r':
      return "a carriage return";
    case '\n':
      return "a line feed";
    case '\0':
      return "a NUL byte";
    default:
      return "a control character";
  }
}

// The invisible character at the start of text, if one is.
const UnseenCharacter* invisible_at(std::string_view text) {
  // No entry is a prefix of another, so the order of the table does not matter. The pointer
  // returned refers to the constant table and stays valid.
  for (const UnseenCharacter& character : invisible_characters)
    if (text.starts_with(character.bytes)) return &character;
  return nullptr;
}

std::string hex_bytes(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Four characters and the terminating NUL. Without the cast to unsigned char a negative char
    // would be widened with its sign and print more than two digits.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
    text += escape;
  }
  return text;
}

std::string escaped_control(unsigned char c) {
  switch (c) {
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\n':
      return "\\n";
    default:
      // The length of 1 is given explicitly so that a NUL byte comes out as \x00 instead of ending
      // the text. The view refers to the parameter, which outlives the call that copies from it.
      return hex_bytes(std::string_view(reinterpret_cast<const char*>(&c), 1));
  }
}

std::string line_place(std::size_t number, const std::string& list) {
  return "line " + std::to_string(number) + " of " + list;
}

}  // namespace

std::size_t longest_path() { return PATH_MAX - 1; }

std::vector<std::string> read_list_file(const std::string& path) {
  std::ifstream list(path, std::ios::binary);
  // errno is taken at once, before another library call can change it; it is used only if the open
  // failed.
  const int reason = errno;
  const auto unreadable = [&path](const std::string& why) {
    return ListFileError("cannot open list file \"" + path + "\": " + why);
  };
  if (!list) throw unreadable(std::strerror(reason));
  // A folder opens as a stream that reads nothing: a run on it would do no
  // work and still report success.
  if (std::filesystem::is_directory(path)) throw unreadable("is a directory");

  std::vector<std::string> lines;
  std::string line;
  // While a line is being read, lines holds the finished ones, so lines.size() + 1 is its number
  // counted from 1.
  const auto refused = [&](const std::string& why) {
    return ModelReadError("cannot read model " + shown_path(line) + " (" + line_place(lines.size() + 1, path) +
                          "): " + why);
  };
  const auto too_long = [&] {
    return refused("the line is longer than the system's limit of " + std::to_string(longest_path()) +
                   " bytes for a path");
  };
  const auto end_line = [&] {
    // The carriage return goes before the length check, so a CRLF line whose path has exactly
    // longest_path() bytes passes.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > longest_path()) throw too_long();
    lines.push_back(std::move(line));
    // A moved-from string has an unspecified value; clearing it makes the next line start empty.
    line.clear();
  };
  std::streambuf& input = *list.rdbuf();
  for (int c = input.sbumpc(); c != std::char_traits<char>::eof(); c = input.sbumpc()) {
    if (c == '\n') {
      end_line();
      continue;
    }
    if (c == '\0')
      throw refused("the line holds a NUL byte (\\x00 at byte " + std::to_string(line.size() + 1) +
                    "), which no path can hold");
    line += static_cast<char>(c);
    // Room for the longest path and a carriage return ending it.
    if (line.size() > longest_path() + 1) throw too_long();
  }
  if (list.bad()) throw ListFileError("cannot read list file \"" + path + "\": " + std::strerror(errno));
  // Only a last line without a line feed is left here; a list that ends in a line feed gains no
  // extra blank line.
  if (!line.empty()) end_line();
  return lines;
}

bool is_model_file_name(std::string_view name) {
  if (name.ends_with(".gz")) name.remove_suffix(3);
  // The size comparison is strict, so a bare ".pdb" is no model file name, while "a.pdb.gz" is
  // tested as "a.pdb" and accepted.
  for (const std::string_view extension : {".pdb", ".ent", ".cif", ".mmcif"})
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  return false;
}

std::vector<std::string> model_files_in(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // The entry's own error code keeps a failed is_directory from ending the loop through error;
    // such an entry counts as no folder and is listed.
    std::error_code kind_error;
    if (name.starts_with('.') || !is_model_file_name(name) || entry->is_directory(kind_error)) continue;
    names.push_back(name);
  }
  if (error) throw ListFileError("cannot list the folder " + folder + ": " + error.message());
  // A directory is iterated in no specified order; sorting makes the order of the models, and with
  // it which one comes first, repeatable.
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  files.reserve(names.size());
  for (const std::string& name : names) files.push_back((fs::path(folder) / name).string());
  return files;
}

std::string escaped(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (is_control(c)) {
      shown += escaped_control(c);
      text.remove_prefix(1);
    } else if (const UnseenCharacter* invisible = invisible_at(text)) {
      shown += hex_bytes(invisible->bytes);
      text.remove_prefix(invisible->bytes.size());
    } else {
      // Other bytes pass one at a time, so visible multi-byte characters come out whole. In valid
      // UTF-8 a table sequence cannot match in the middle of a character, because its first byte
      // is never a continuation byte.
      shown += text.front();
      text.remove_prefix(1);
    }
  }
  return shown;
}

std::string unseen_characters(std::string_view line) {
  std::string found;
  // The loop ends at the first find. For "ab", a tab and "c" it stops at k = 2 and reports byte 3.
  for (std::size_t k = 0; k < line.size() && found.empty(); ++k) {
    const auto c = static_cast<unsigned char>(line[k]);
    const std::string at = " at byte " + std::to_string(k + 1);
    if (is_control(c)) {
      found = "the line holds " + escaped_control(c) + " (" + std::string(control_name(c)) + ")" + at;
    } else if (const UnseenCharacter* invisible = invisible_at(line.substr(k))) {
      found = "the line holds " + hex_bytes(invisible->bytes) + " (" + std::string(invisible->name) + ")" + at;
    }
  }
  std::vector<std::string> notes;
  if (!found.empty()) notes.push_back(found);
  // Ordinary blanks are not in the table, so they are looked for separately, and only at the ends,
  // where they are hard to see.
  if (line.starts_with(' ')) notes.emplace_back("the line begins with a blank");
  if (line.ends_with(' ')) notes.emplace_back("the line ends in a blank");
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

std::string shown_path(std::string_view line) {
  constexpr std::size_t shown_bytes = 120;
  if (line.size() <= shown_bytes) return escaped(line);
  // The cut counts bytes before escaping, so the text shown can be longer than 120: a line of 130
  // tabs gives 240 characters and the dots.
  return escaped(line.substr(0, shown_bytes)) + "...";
}
