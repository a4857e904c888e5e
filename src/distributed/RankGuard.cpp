/*
 * Splits the process in two: guard_rank() returns only in the child, which goes on as the rank,
 * while the parent stays in guard() until the child ends. The child notes its progress in memory
 * shared by both, so the parent can still read it after a crash. The parent forwards signals and
 * then either takes over the child's exit status or cuts the report back and ends with a failure
 * of its own. Call it before starting threads, since fork() carries over only the calling one.
 */
#include "distributed/RankGuard.hh"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

pid_t child = 0;
volatile std::sig_atomic_t passed_on = 0;

constexpr int passed_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

void pass_on(int signal) {
  // The user signals are forwarded but not remembered, so they do not decide how the guard itself
  // ends.
  if (signal != SIGUSR1 && signal != SIGUSR2) passed_on = signal;
  if (child > 0) kill(child, signal);
}

std::string doing(const RankState& state) {
  const std::string position = std::to_string(state.position());
  switch (state.stage()) {
    case RankState::Stage::starting:
      return "while starting";
    case RankState::Stage::clustering:
      return "while clustering position " + position;
    case RankState::Stage::writing:
      return "while writing position " + position;
    case RankState::Stage::waiting:
      return "while waiting for positions";
    case RankState::Stage::finished:
      break;
  }
  return "after its last position";
}

void cut_report_back(const RankState& state) {
  const char* path = state.report_path();
  if (path == nullptr) return;
  if (truncate(path, state.report_size()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "fatal: cannot cut %s back to its last complete block: %s\n", path, std::strerror(errno));
  }
}

[[noreturn]] void guard(RankState& state, const sigset_t& unblocked) {
  struct sigaction action {};
  action.sa_handler = pass_on;
  sigemptyset(&action.sa_mask);
  for (const int signal : passed_signals) sigaction(signal, &action, nullptr);
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);

  int status = 0;
  // A forwarded signal interrupts the wait, as the handlers are installed without SA_RESTART.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // _Exit skips exit handlers and stream flushing, which are left to the child.
  if (WIFEXITED(status)) std::_Exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  cut_report_back(state);
  if (passed_on != 0) {
    // Ending by the same signal shows the parent's own caller the cause; the exit below is a
    // fallback, 128 + 15 = 143 for SIGTERM.
    std::signal(passed_on, SIG_DFL);
    std::raise(passed_on);
    std::_Exit(128 + passed_on);
  }
  const char* launcher_rank = std::getenv("OMPI_COMM_WORLD_RANK");
  // The rank noted in the shared state wins, then the launcher's variable, else -1.
  const int rank = state.rank() >= 0 ? state.rank() : launcher_rank != nullptr ? std::atoi(launcher_rank) : -1;
  std::fprintf(stderr, "fatal: rank %d ended by signal %d (%s) %s\n", rank, signal, strsignal(signal),
               doing(state).c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void RankState::enter(Stage stage, unsigned long position) {
  position_ = position;
  stage_ = stage;
}

void RankState::set_report(const char* path) {
  std::strncpy(report_path_, path, sizeof report_path_ - 1);
  report_set_ = true;
}

RankState& guard_rank() {
  void* shared = mmap(nullptr, sizeof(RankState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    std::fprintf(stderr, "fatal: cannot share a rank's state with its guard: %s\n", std::strerror(errno));
    std::exit(1);
  }
  RankState& state = *new (shared) RankState;
  // Empties the buffers so that the fork does not copy unwritten output into a second process.
  std::fflush(nullptr);
  // The signals the guard passes on wait until it is ready to pass them on.
  sigset_t passed, unblocked;
  sigemptyset(&passed);
  for (const int signal : passed_signals) sigaddset(&passed, signal);
  // By default such a signal would end the parent alone and leave the child without its guard.
  sigprocmask(SIG_BLOCK, &passed, &unblocked);
  child = fork();
  if (child < 0) {
    std::fprintf(stderr, "fatal: cannot start a rank under its guard: %s\n", std::strerror(errno));
    std::exit(1);
  }
  if (child == 0) {
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    return state;
  }
  guard(state, unblocked);
}
