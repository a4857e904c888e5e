#include "utility/io/read_file.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace utility::io {

namespace {

// Why a file of this mode is no regular file; empty for a regular one.
std::string not_regular(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "is a directory, not a regular file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

std::string unopened(int error) {
  return error == ENOENT || error == ENOTDIR ? "no such file"
                                             : std::string("cannot open (") + std::strerror(error) + ")";
}

std::string bytes(std::uint64_t count) { return std::to_string(count) + " bytes"; }

// The descriptor of an open file, closed with the object unless handed on.
class Descriptor {
public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return descriptor_; }
  int release() { return std::exchange(descriptor_, -1); }

private:
  int descriptor_;
};

// A gzip reader, closed with the object.
class Gzip {
public:
  Gzip(const std::string& path, Descriptor& descriptor) : file_(gzdopen(descriptor.get(), "rb")) {
    if (file_ == nullptr) throw FileReadError(path, "cannot open (" + std::string(std::strerror(errno)) + ")");
    descriptor.release();
  }
  ~Gzip() { gzclose(file_); }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  gzFile get() const { return file_; }

private:
  gzFile file_;
};

// Room for at least needed bytes, never more than max_bytes: the room
// doubles until it would pass half the limit and then takes all of it, so
// that the old content and its copy together never exceed the limit.
void grow(std::string& content, std::size_t needed, std::uint64_t max_bytes) {
  std::uint64_t room = std::max<std::uint64_t>(2 * content.capacity(), needed);
  if (room > max_bytes / 2) room = max_bytes;
  std::string grown;
  grown.reserve(static_cast<std::size_t>(room));
  grown.append(content);
  content.swap(grown);
}

}  // namespace

void require_regular_file(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) throw FileReadError(path, unopened(errno));
  if (const std::string reason = not_regular(status.st_mode); !reason.empty()) throw FileReadError(path, reason);
}

std::string read_file_content(const std::string& path, std::uint64_t max_bytes) {
  Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (descriptor.get() < 0) throw FileReadError(path, unopened(errno));
  struct stat status;
  if (::fstat(descriptor.get(), &status) != 0)
    throw FileReadError(path, "cannot read (" + std::string(std::strerror(errno)) + ")");
  if (const std::string reason = not_regular(status.st_mode); !reason.empty()) throw FileReadError(path, reason);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > max_bytes) throw FileReadError(path, "is " + bytes(size) + ", more than the limit of " + bytes(max_bytes));

  const Gzip file(path, descriptor);
  std::string content;
  content.reserve(size);
  char buffer[1 << 16];
  int count = 0;
  while ((count = gzread(file.get(), buffer, sizeof buffer)) > 0) {
    const auto more = static_cast<std::size_t>(count);
    if (content.size() + more > max_bytes)
      throw FileReadError(path, gzdirect(file.get()) ? "holds more than the limit of " + bytes(max_bytes)
                                                     : "expands to more than the limit of " + bytes(max_bytes));
    if (content.size() + more > content.capacity()) grow(content, content.size() + more, max_bytes);
    content.append(buffer, more);
  }
  // A truncated or corrupt stream may end without a failing read; zlib then
  // keeps the error for gzerror.
  int code = Z_OK;
  const std::string message = gzerror(file.get(), &code);
  if (code == Z_ERRNO) throw FileReadError(path, "cannot read (" + std::string(std::strerror(errno)) + ")");
  if (count < 0 || (code != Z_OK && code != Z_STREAM_END))
    throw FileReadError(path, "cannot read: corrupt compressed data (" + message + ")");
  return content;
}

}  // namespace utility::io
