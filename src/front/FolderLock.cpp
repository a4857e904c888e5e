#include "front/FolderLock.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

flock whole_file_lock(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

// Whether descriptor is the file that path names now (not one removed or
// replaced since it was opened).
bool still_at(int descriptor, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& described) : path_(folder / file_name) {
  for (;;) {
    const int descriptor = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      throw std::runtime_error("cannot lock " + described + ": cannot create " + path_.string() + " (" +
                               std::strerror(errno) + ")");
    }
    flock lock = whole_file_lock(F_WRLCK);
    if (::fcntl(descriptor, F_SETLK, &lock) != 0) {
      flock holder = whole_file_lock(F_WRLCK);
      const bool asked = ::fcntl(descriptor, F_GETLK, &holder) == 0;
      ::close(descriptor);
      // Given up between the two calls: try again.
      if (asked && holder.l_type == F_UNLCK) continue;
      const std::string process =
          asked && holder.l_pid > 0 ? "process " + std::to_string(holder.l_pid) : "a process this system does not show";
      throw FolderInUse(described + " is in use by another run (" + process +
                        "); wait until it ends, or choose another folder");
    }
    // The run before may have removed the file after this one opened it.
    if (!still_at(descriptor, path_)) {
      ::close(descriptor);
      continue;
    }
    descriptor_ = descriptor;
    break;
  }
  removal_.emplace(path_.string());
  removal_->created();
}

FolderLock::~FolderLock() {
  ::unlink(path_.c_str());
  removal_.reset();
  ::close(descriptor_);
}
