#include "utility/io/write_file.hh"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "utility/io/pending_files.hh"

namespace utility::io {

namespace {

constexpr std::string_view temporary_suffix = ".tmp";

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw std::runtime_error(path + ": " + what + " (" + std::strerror(error) + ")");
}

bool write_all(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the content; the loop goes on with the rest.
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The process id of a name made by temporary_name, if it is one.
std::optional<pid_t> writer_of(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(temporary_suffix)) return std::nullopt;
  name.remove_suffix(temporary_suffix.size());
  const auto counter_dot = name.rfind('.');
  if (counter_dot == std::string_view::npos || counter_dot + 1 == name.size()) return std::nullopt;
  const auto pid_dot = name.rfind('.', counter_dot - 1);
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  const auto digits_only = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view counter = name.substr(counter_dot + 1);
  const std::string_view pid_text = name.substr(pid_dot + 1, counter_dot - pid_dot - 1);
  if (!digits_only(counter) || !digits_only(pid_text)) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (error != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The folder a path names its file in: "." for a bare name.
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes content into a new file without a name in path's folder and then
// links it in as path, so that it appears complete or not at all and nothing
// is left behind by a process that ends meanwhile. A folder creates such a
// file and links it with a few operations fewer than a named temporary file
// takes, and far fewer that wait on one another when many files are written
// into one folder at once. False, with nothing written, where the file system
// makes no such files or path exists already (a link replaces nothing): the
// caller then writes under a temporary name and renames.
bool write_unnamed_then_link(const std::string& path, std::string_view content) {
  const int descriptor = ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  if (!write_all(descriptor, content)) {
    const int error = errno;
    ::close(descriptor);
    fail(path, "cannot write file", error);
  }
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor);
  const bool linked = ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  if (::close(descriptor) != 0 && linked) {
    const int error = errno;
    ::unlink(path.c_str());
    fail(path, "cannot write file", error);
  }
  return linked;
}

}  // namespace

std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) +
         std::string(temporary_suffix);
}

void write_file(const std::string& path, std::string_view content) {
  if (path.empty()) throw std::runtime_error("cannot write a file with an empty name");
  if (write_unnamed_then_link(path, content)) return;
  std::string temporary;
  std::optional<PendingFile> pending;
  int descriptor = -1;
  do {
    temporary = temporary_name(path);
    // Registered before it exists, so that no signal ending the process
    // leaves it behind.
    pending.emplace(temporary);
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
      pending.reset();
    else
      pending->created();
  } while (descriptor < 0 && errno == EEXIST);
  if (descriptor < 0) fail(path, "cannot create file", errno);

  const bool written = write_all(descriptor, content);
  int error = errno;
  const bool closed = ::close(descriptor) == 0;
  if (written && !closed) error = errno;
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    fail(path, "cannot write file", error);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    fail(path, "cannot replace file", error);
  }
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::optional<pid_t> writer = writer_of(entry.path().filename().string());
    if (!writer || process_runs(*writer) || entry.is_directory(error)) continue;
    if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) {
      fail(entry.path().string(), "cannot remove the temporary file of an ended run", errno);
    }
    ++removed;
  }
  return removed;
}

}  // namespace utility::io
