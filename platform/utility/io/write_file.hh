#pragma once

#include <filesystem>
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

// The hidden name in path's folder under which this process writes path
// before renaming it into place: "." + base name + "." + process id + "." +
// a counter + ".tmp". No two calls in one process give the same name.
std::string temporary_name(const std::string& path);

// Removes the hidden temporary files of temporary_name in folder whose
// writing process no longer runs (a run killed while writing); the files of
// running processes are left alone. Returns how many were removed. Raises
// std::runtime_error naming a file that cannot be removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace utility::io
