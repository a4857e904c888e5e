/*
 * Writes files through an output stream over a POSIX descriptor. DescriptorBuffer collects bytes
 * and passes them to write; OutputFile decides where they go. Truncating writes into the named
 * file itself, whole fills a temporary file that close() renames, and replacing renames the
 * temporary at opening and checks at close() that the name still leads to it. Callers need close()
 * to learn of late errors, since the destructor reports none and drops an unfinished whole file.
 */
#include "utility/io/output_file.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "utility/io/pending_files.hh"
#include "utility/io/write_file.hh"

namespace utility::io {

namespace {

constexpr std::size_t buffer_size = 1 << 16;

[[noreturn]] void raise_error(int error) { throw std::runtime_error(std::strerror(error)); }

bool write_all(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

int open_truncating(const std::string& path) {
  // O_NOFOLLOW makes the open fail with ELOOP when the path's last component is a symbolic link.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor >= 0) return descriptor;
  if (errno == ELOOP) throw std::runtime_error("it is a symbolic link, which is not written through");
  raise_error(errno);
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor) : descriptor_(descriptor), buffer_(buffer_size) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::~DescriptorBuffer() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool DescriptorBuffer::write_buffer() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  const bool written = write_all(descriptor_, pbase(), pending);
  // The put area is emptied whether or not the write succeeded, so a failure shows only in the
  // result.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!write_buffer()) return traits_type::eof();
  // Called with eof there is no character to store, and not_eof reports success, as returning c
  // would signal failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
  const auto room = epptr() - pptr();
  if (size <= room) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  // Text that does not fit goes straight to the descriptor, after the buffered bytes so that the
  // order holds. With 100 bytes free, 300 bytes flush the buffer and are then written directly.
  if (!write_buffer() || !write_all(descriptor_, data, static_cast<std::size_t>(size))) return 0;
  return size;
}

int DescriptorBuffer::sync() { return write_buffer() ? 0 : -1; }

DescriptorBuffer::pos_type DescriptorBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                     std::ios_base::openmode mode) {
  // Supports just the query behind tellp(), not moving. The answer adds the bytes still buffered:
  // 65536 written and 10 pending give 65546.
  if (offset != 0 || direction != std::ios_base::cur || !(mode & std::ios_base::out)) return pos_type(off_type(-1));
  const off_t written = ::lseek(descriptor_, 0, SEEK_CUR);
  if (written < 0) return pos_type(off_type(-1));
  return pos_type(static_cast<off_type>(written) + (pptr() - pbase()));
}

bool DescriptorBuffer::close() {
  const bool written = write_buffer();
  // ::close may overwrite errno, so the error of a failed write is kept and restored as the
  // earlier cause.
  const int error = errno;
  const bool closed = ::close(descriptor_) == 0;
  descriptor_ = -1;
  if (!written) errno = error;
  return written && closed;
}

// Runs while buffer_ is being initialised, so the members it uses must be declared ahead of
// buffer_.
int OutputFile::open_file() {
  if (path_.empty()) throw std::runtime_error("the name is empty");
  if (opening_ == Opening::truncating) return open_truncating(path_);
  for (;;) {
    temporary_ = temporary_name(path_);
    // Registered before the file is created, so that the file never exists without its entry.
    pending_.emplace(temporary_);
    // Readable too, so that close() can put the file back should its name be taken.
    const int descriptor = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    pending_->created();
    if (descriptor < 0) {
      pending_.reset();
      // O_EXCL refuses a name already in use; the loop then tries another one.
      if (errno == EEXIST) continue;
      raise_error(errno);
    }
    if (opening_ == Opening::whole) return descriptor;
    // When replacing, the new file takes the name at once, and later writes reach it through the
    // descriptor.
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      ::close(descriptor);
      ::unlink(temporary_.c_str());
      pending_.reset();
      raise_error(error);
    }
    pending_.reset();
    return descriptor;
  }
}

OutputFile::OutputFile(const std::string& path, Opening opening)
    : std::ostream(nullptr), path_(path), opening_(opening), buffer_(open_file()) {
  // The base started with a null buffer, which sets badbit; rdbuf also clears that state.
  rdbuf(&buffer_);
  struct stat status {};
  if (::fstat(buffer_.descriptor(), &status) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
}

OutputFile::~OutputFile() {
  if (closed_) return;
  buffer_.close();
  // pending_ is still set only for a whole file, whose temporary is removed while the target stays
  // as it was.
  if (pending_) ::unlink(temporary_.c_str());
}

bool OutputFile::still_at_its_name() const {
  struct stat status {};
  // lstat does not follow links, so a symbolic link now at the name counts as another file.
  return ::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

void OutputFile::put_back_at_its_name() {
  std::string content;
  char block[buffer_size];
  for (off_t offset = 0;;) {
    const ssize_t read = ::pread(buffer_.descriptor(), block, sizeof block, offset);
    if (read < 0) {
      if (errno == EINTR) continue;
      raise_error(errno);
    }
    if (read == 0) break;
    content.append(block, static_cast<std::size_t>(read));
    offset += read;
  }
  write_file(path_, content);
}

void OutputFile::close() {
  if (closed_) return;
  // Set before anything can throw, so neither a second call nor the destructor repeats the work.
  closed_ = true;
  // Must precede the check of the name, because putting the file back reads its content from the
  // descriptor and would miss buffered bytes.
  flush();
  int error = *this ? 0 : (errno != 0 ? errno : EIO);
  if (error == 0 && opening_ == Opening::replacing && !still_at_its_name()) put_back_at_its_name();
  if (!buffer_.close() && error == 0) error = errno;
  // The rename comes last and only without an error, so a failed write leaves the old file at the
  // path.
  if (error == 0 && opening_ == Opening::whole && std::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
  if (pending_) {
    if (error != 0) ::unlink(temporary_.c_str());
    pending_.reset();
  }
  if (error != 0) raise_error(error);
}

}  // namespace utility::io
