#pragma once

#include <string>

namespace utility::io {

// A file being written under a temporary name, which a process ended by a
// signal must not leave behind: registered while the object lives. The
// writer creates the file between construction and created(). Registration
// takes no lock, so writers on several threads do not wait on one another;
// once remove_pending_files has run, construction never returns (the
// process is ending), so that no file is created after the removal.
class PendingFile {
public:
  explicit PendingFile(const std::string& path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // The file exists now (or its creation failed): it is removed from here on.
  void created();

private:
  int slot_;
};

// Removes every file registered as pending, first waiting briefly for the
// files being created. Safe to call from a signal handler (it only reads the
// registrations and calls unlink and nanosleep); meant for a process that is
// ending.
void remove_pending_files() noexcept;

}  // namespace utility::io
