#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace utility::io {

// A file a reader refuses: what() is "<path>: <reason>".
class FileReadError : public std::runtime_error {
public:
  FileReadError(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": " + reason), path_(path), reason_(reason) {}

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

private:
  std::string path_;
  std::string reason_;
};

// The most a file, or what a gzipped file expands to, may hold for
// read_file_content unless its caller allows another amount: 64 MiB, ten
// times a structure of 18,000 residues with all its atoms, while a gzip
// stream that expands without end is cut off well below 100 MB.
inline constexpr std::uint64_t default_max_file_bytes = std::uint64_t{64} << 20;

// Raises FileReadError unless path names a regular file (links followed):
// "no such file", or that it is a directory, a FIFO, a device or a socket.
// Nothing is opened, so a FIFO without a writer does not block.
void require_regular_file(const std::string& path);

// The content of the regular file at path, uncompressed when it is gzipped
// (a plain file is read as it is). Refuses with FileReadError what
// require_regular_file refuses, a file of more than max_bytes and a
// compressed file that expands to more than max_bytes; the reading stops
// there, so no more than max_bytes are ever held. The file is opened without
// blocking and checked once open, so it cannot turn into a FIFO in between.
std::string read_file_content(const std::string& path, std::uint64_t max_bytes = default_max_file_bytes);

}  // namespace utility::io
