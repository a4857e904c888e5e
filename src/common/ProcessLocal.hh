#pragma once

#include <unistd.h>

#include <mutex>

// The one T of this process, made on first use and never destroyed, for
// objects whose threads may still be running while the process ends. A child
// process forked from this one has none of those threads (and may find their
// locks in any state), so it makes a T of its own.
template <class T>
T& process_local() {
  static std::mutex guard;
  static T* instance = nullptr;
  static pid_t owner = 0;
  const pid_t process = getpid();
  const std::lock_guard<std::mutex> lock(guard);
  if (instance == nullptr || owner != process) {
    instance = new T;
    owner = process;
  }
  return *instance;
}
