#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Items of a sequence computed ahead of their turn on helper threads while
// one thread takes their results in order, and loops of urgent items that
// the helpers take up before they compute further ahead.
//
// compute(k) runs once for every item k from 0 to count - 1, in ascending
// order of its start, on a helper or on the taking thread; at most `ahead`
// items beyond the one the taker waits for are started, so that no more
// results than that are held at once. Each computation runs the loops of
// for_each_item it starts on its own thread, as several run side by side.
class Lookahead {
public:
  Lookahead(std::size_t count, std::size_t ahead, unsigned helpers, std::function<void(std::size_t)> compute);
  // Stops the helpers: items not started are left, those running finish.
  ~Lookahead();
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  // Returns when item k has been computed, computing it on this thread if
  // no helper has started it; k ascends from call to call. Raises what
  // compute(k) raised.
  void wait_for(std::size_t k);

  // Runs body(item) for every item from 0 to count - 1 on this thread and on
  // the helpers as they come free, items handed out in ascending order, and
  // returns when all have run. When items throw, the exception of the lowest
  // such item is thrown again here (items above it may or may not have run).
  void run_now(std::size_t count, const std::function<void(std::size_t)>& body);

private:
  struct Urgent {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::size_t failed_item = 0;
    std::exception_ptr failure;
  };

  void serve();
  // Runs one item of the urgent loop, taken under lock, which it holds again after.
  void run_urgent_item(std::unique_lock<std::mutex>& lock);
  void run_compute(std::size_t k, std::unique_lock<std::mutex>& lock);
  bool may_start_next() const { return next_ < count_ && next_ <= awaited_ + ahead_; }

  const std::size_t count_;
  const std::size_t ahead_;
  const std::function<void(std::size_t)> compute_;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable progress_;
  std::size_t next_ = 0;
  std::size_t awaited_ = 0;
  std::vector<char> done_;
  std::vector<std::exception_ptr> failures_;
  Urgent urgent_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};
