/*
 * Gives the fuzz targets real files to read, inside one temporary folder per process. The first
 * call to scratch() creates the folder and makes it the working directory; the writers go through
 * scratch(), so they need no setup call.
 */
#include "support/Scratch.hh"

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fuzz {

namespace {

std::filesystem::path temporary_root() {
  // An empty TMPDIR counts as unset.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  // The error code keeps a failed probe from throwing, so the search falls through to the system
  // default.
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (temporary_root() / "vardelin-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder in " + pattern);
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::error_code error;
    // Step out of the folder before deleting it. Both calls take an error code because a
    // destructor must not throw.
    std::filesystem::current_path(path_.parent_path(), error);
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& scratch() {
  static const ScratchFolder folder;
  return folder.path();
}

std::filesystem::path write_input(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = scratch() / name;
  // Truncation drops the previous input of the same name. A subfolder in the name must already
  // exist, as the stream creates none.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Flushing here brings out buffered write errors before a reader is given the path.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::filesystem::path write_input(const std::string& name, const std::string& text) {
  return write_input(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::filesystem::path write_gzipped(const std::string& name, const std::string& text) {
  const std::filesystem::path path = scratch() / name;
  gzFile file = gzopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  const int written = gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
  // gzclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors from the final flush.
  if (gzclose(file) != Z_OK || written != static_cast<int>(text.size()))
    throw std::runtime_error("cannot write " + path.string());
  return path;
}

bool may_leave_scratch(const std::string& path) {
  if (path.starts_with('/')) return true;
  // Whole path parts are compared, so "a..b" passes while "x/../y" is refused even though it would
  // stay inside.
  for (const auto& part : std::filesystem::path(path))
    if (part == "..") return true;
  return false;
}

}  // namespace fuzz
