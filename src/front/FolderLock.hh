#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "utility/io/pending_files.hh"

// A folder that another run writes into; the text names the folder and the
// process of that run.
class FolderInUse : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One run writes into a folder at a time: the lock of a folder, a record
// lock of the system on the file ".vardelin.lock" in it, which tells another
// process asking for it who holds it. The system gives the lock up with the
// process that holds it, so a lock left by a killed run holds nothing. The
// file is removed when the lock is given up, and by a fatal end or a signal
// ending the process (as the files pending under temporary names are). Such
// a lock is also given up when the process closes any other descriptor of
// the file, so nothing else in the process opens it.
class FolderLock {
public:
  // Takes the lock of folder; described names the folder in messages
  // ("output folder out"). Raises FolderInUse when another process holds it,
  // std::runtime_error when the lock file cannot be made.
  FolderLock(const std::filesystem::path& folder, const std::string& described);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  static constexpr const char* file_name = ".vardelin.lock";

private:
  std::filesystem::path path_;
  int descriptor_ = -1;
  std::optional<utility::io::PendingFile> removal_;
};
