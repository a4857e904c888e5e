#include "common/Interrupts.hh"

#include <signal.h>

#include <cerrno>

#include "utility/io/pending_files.hh"

namespace {

// Runs once per signal: SA_RESETHAND has put back the default action, which
// the raised signal takes as soon as the handler returns. The removals set
// errno; the interrupted code's value is put back, as a handler must.
void on_interrupt(int signal_number) {
  const int interrupted_errno = errno;
  utility::io::remove_pending_files();
  ::raise(signal_number);
  errno = interrupted_errno;
}

}  // namespace

void remove_pending_files_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    // A signal the caller ignores (a background job's SIGINT) stays ignored.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}
