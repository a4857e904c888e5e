#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The readers take paths, so every input is written to a file first. The
// files live in a folder of the fuzzing process's own (under TMPDIR, or
// /dev/shm when it exists), made on first use and removed when the process
// ends normally; the process works in it, so that relative paths named by an
// input stay inside it.
namespace fuzz {

// The process's folder, made and entered on first use.
const std::filesystem::path& scratch();

// Writes the bytes to the file of that name in the folder and returns its path.
std::filesystem::path write_input(const std::string& name, const std::uint8_t* data, std::size_t size);
std::filesystem::path write_input(const std::string& name, const std::string& text);

// Writes text gzipped to the file of that name in the folder.
std::filesystem::path write_gzipped(const std::string& name, const std::string& text);

// Whether a path named by an input could leave the folder: an absolute one,
// or one with a ".." part.
bool may_leave_scratch(const std::string& path);

}  // namespace fuzz
