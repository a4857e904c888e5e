#pragma once

#include <string>
#include <string_view>

namespace utility::io {

// Replaces the file at path with content, all or nothing: the content goes to
// a new temporary file in the same folder, which is checked after closing and
// then renamed onto path (a link at path is replaced, not followed). Where
// path does not exist yet and the file system allows it, the temporary file
// has no name until it is linked in as path. On any failure the temporary file
// is removed, path is left as it was, and std::runtime_error names path and
// the reason.
void write_file(const std::string& path, std::string_view content);

}  // namespace utility::io
