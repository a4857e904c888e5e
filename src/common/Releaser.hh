#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

// Destroys objects on a thread of its own. Freeing what one position of a run
// leaves behind (thousands of windows, each a few small blocks) then overlaps
// the next position's work instead of adding to it. One batch is held at a
// time: handing over the next waits until the previous one is destroyed, so
// no more than one position's leftovers outlive it. With one worker thread
// (worker_count() == 1) a batch is destroyed at once in the calling thread,
// as the run asked for no other thread.
class Releaser {
public:
  template <class... Objects>
  void release(Objects&&... objects) {
    static_assert((!std::is_lvalue_reference_v<Objects> && ...), "objects are handed over, not copied");
    hand_over(std::make_shared<std::tuple<Objects...>>(std::move(objects)...));
  }

  // Returns when every batch handed over is destroyed.
  void wait();

private:
  void hand_over(std::shared_ptr<void> batch);
  // False when the system refuses the thread: batches are then destroyed by
  // their callers.
  bool started();
  [[noreturn]] void serve();
  bool idle() const { return pending_ == nullptr && !destroying_; }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::shared_ptr<void> pending_;
  bool destroying_ = false;
  std::thread thread_;
};

// The process's releaser; its thread starts on first use.
Releaser& releaser();
