/*
 * Computes numbered items on helper threads ahead of the caller that asks for them, and lends the
 * same threads to urgent loops. In wait_for and run_now the calling thread joins in, so work goes
 * on without helpers too. One mutex guards the shared state and is released while an item runs;
 * work_ wakes the helpers, progress_ the waiting callers. An item's exception is kept and rethrown
 * in the calling thread.
 */
#include "common/Lookahead.hh"

#include <system_error>
#include <utility>

#include "common/Workers.hh"

Lookahead::Lookahead(std::size_t count, std::size_t ahead, unsigned helpers, std::function<void(std::size_t)> compute)
    : count_(count), ahead_(ahead), compute_(std::move(compute)), done_(count, 0), failures_(count) {
  for (unsigned h = 0; h < helpers; ++h) {
    // A thread the system refuses leaves its share to the others.
    try {
      helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

Lookahead::~Lookahead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a helper about to sleep cannot miss it. Items already running
    // are finished before the join.
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void Lookahead::wait_for(std::size_t k) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_ = k;
  work_.notify_all();
  if (next_ == k) {
    // Claimed before run_compute releases the mutex, or a helper could take k too. Without
    // helpers, items have to be asked for in order from 0, as nobody computes one that was
    // skipped.
    ++next_;
    run_compute(k, lock);
  }
  progress_.wait(lock, [&] { return done_[k] != 0; });
  if (failures_[k]) std::rethrow_exception(failures_[k]);
}

void Lookahead::run_now(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  urgent_ = Urgent{};
  urgent_.count = count;
  // The pointer stays valid because this call waits until all items are finished. There is one
  // slot, so urgent loops must not overlap.
  urgent_.body = &body;
  work_.notify_all();
  while (urgent_.next < urgent_.count) run_urgent_item(lock);
  progress_.wait(lock, [&] { return urgent_.finished == urgent_.count; });
  const std::exception_ptr failure = std::exchange(urgent_.failure, nullptr);
  urgent_ = Urgent{};
  if (failure) std::rethrow_exception(failure);
}

void Lookahead::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || urgent_.next < urgent_.count || may_start_next(); });
    if (stopping_) return;
    // Urgent items go first, since the caller of run_now is waiting for them.
    if (urgent_.next < urgent_.count) {
      run_urgent_item(lock);
    } else {
      run_compute(next_++, lock);
    }
  }
}

void Lookahead::run_urgent_item(std::unique_lock<std::mutex>& lock) {
  const std::size_t item = urgent_.next++;
  // Nothing after a failed item is needed any more.
  const bool needed = !urgent_.failure || item < urgent_.failed_item;
  const std::function<void(std::size_t)>& body = *urgent_.body;
  std::exception_ptr failure;
  if (needed) {
    lock.unlock();
    try {
      body(item);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
  }
  // Items are handed out in rising order, so those before a failed one have started and may still
  // replace it: if 4 fails and then 2, the caller gets the exception of 2, as from a plain loop.
  if (failure && (!urgent_.failure || item < urgent_.failed_item)) {
    urgent_.failure = failure;
    urgent_.failed_item = item;
  }
  // Skipped items count too, or run_now would never stop waiting.
  if (++urgent_.finished == urgent_.count) progress_.notify_all();
}

void Lookahead::run_compute(std::size_t k, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::exception_ptr failure;
  try {
    // Several items compute at once, each on one thread.
    const InlineLoops own_loops;
    compute_(k);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  failures_[k] = failure;
  done_[k] = 1;
  progress_.notify_all();
}
