#pragma once

#include <string>
#include <string_view>
#include <vector>

// The model files a run is given: the lines of a model list, or the model
// files of a folder; and how a list line that names no file is explained.

// The most bytes a path may have on this system (PATH_MAX without the
// terminating NUL).
std::size_t longest_path();

// The lines of the list file at path, each as written but for a carriage
// return that ends it (lists written with CRLF line ends); a last line
// without a line feed counts. The list is read once, so that a pipe serves.
// Raises ListFileError for a list that cannot be opened, is a folder or
// cannot be read, and ModelReadError for a line that no path can be: one
// that holds a NUL byte or is longer than longest_path() (the reading stops
// there, so a list that never ends a line, a device, cannot fill memory).
std::vector<std::string> read_list_file(const std::string& path);

// Whether name is that of a model file: *.pdb, *.ent, *.cif or *.mmcif, each
// optionally gzipped (+ .gz).
bool is_model_file_name(std::string_view name);

// The model files of a folder, folder/name in byte order of the names: every
// entry with a model file name that is neither hidden (a name starting with
// a dot, as a shell's * leaves them out) nor a folder. Other entries (a FIFO,
// a broken link) are listed, for the reader to refuse by name. Raises
// ListFileError when the folder cannot be listed.
std::vector<std::string> model_files_in(const std::string& folder);

// text with the characters that do not show escaped byte by byte: control
// characters as \t, \r, \n or \xNN, and the invisible Unicode characters
// (byte-order mark, no-break, zero-width and other blank-looking spaces,
// direction marks) as the \xNN of their UTF-8 bytes ("\xef\xbb\xbf").
std::string escaped(std::string_view text);

// Why a list line that names no file may look right: the first character in
// it that does not show, escaped, with its name and byte ("the line holds \t
// (a tab) at byte 12"), and blanks at its ends. Empty when there is nothing
// of the kind.
std::string unseen_characters(std::string_view line);

// A path or list line as messages show it: escaped, and cut after its first
// 120 bytes ("...") when longer.
std::string shown_path(std::string_view line);
