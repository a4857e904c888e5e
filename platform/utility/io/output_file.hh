#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "utility/io/pending_files.hh"

namespace utility::io {

// The buffer of an OutputFile: its bytes go to a file descriptor it owns.
// A write that fails leaves the stream bad and errno at the system's reason.
class DescriptorBuffer : public std::streambuf {
public:
  explicit DescriptorBuffer(int descriptor);
  ~DescriptorBuffer() override;
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

  int descriptor() const { return descriptor_; }
  // Writes what is buffered and closes the descriptor; false when anything
  // was lost, with errno at the reason.
  bool close();

protected:
  int_type overflow(int_type c) override;
  // Tells the position only (tellp): the bytes written and buffered.
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode mode) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

private:
  bool write_buffer();

  int descriptor_;
  std::vector<char> buffer_;
};

// A file that grows while a run goes on (the report, the summary, the index),
// written through a stream, opened so that nothing that sits at its name
// beforehand is written through.
class OutputFile : public std::ostream {
public:
  enum class Opening {
    // A new file: created under a hidden temporary name in the folder and
    // renamed onto the name, so that a link or a file there is replaced,
    // never followed. Should the name be taken by something else while the
    // file grows, close() puts the file back under it.
    replacing,
    // The file at the name, truncated, or a new one; a symbolic link at the
    // name is refused.
    truncating,
    // A new file written under a hidden temporary name in the folder and
    // renamed onto the name by close(), so that the name holds the earlier
    // file until this one is whole. Without close() (a failed run, a signal)
    // the temporary file is removed.
    whole,
  };

  // Raises std::runtime_error with the reason (the caller names the file).
  OutputFile(const std::string& path, Opening opening);
  // Closes the file unless close() did; what is lost then is not told.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  // Writes what is buffered and closes the file. Raises std::runtime_error
  // with the reason when anything written was lost.
  void close();

private:
  int open_file();
  // With Opening::replacing: whether the name still names this file.
  bool still_at_its_name() const;
  void put_back_at_its_name();

  std::string path_;
  Opening opening_;
  // With Opening::whole: the temporary name, removed should the process end first.
  std::string temporary_;
  std::optional<PendingFile> pending_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  DescriptorBuffer buffer_;
  bool closed_ = false;
};

}  // namespace utility::io
