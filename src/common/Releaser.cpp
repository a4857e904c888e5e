/*
 * Passes batches to a background thread through a single slot, pending_. Callers wait on idle_
 * until the slot is empty and the previous destruction is over; the thread waits on work_ for the
 * next batch.
 */
#include "common/Releaser.hh"

#include <system_error>

#include "common/ProcessLocal.hh"
#include "common/Workers.hh"

void Releaser::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return idle(); });
}

void Releaser::hand_over(std::shared_ptr<void> batch) {
  // Returning here drops the batch's last reference, which destroys it in the caller.
  if (worker_count() == 1 || !started()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return idle(); });
  pending_ = std::move(batch);
  lock.unlock();
  work_.notify_one();
}

bool Releaser::started() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Releaser::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return pending_ != nullptr; });
    std::shared_ptr<void> batch = std::move(pending_);
    // Set before unlocking: pending_ is already empty, so without this flag idle() would hold
    // while the batch is still being destroyed.
    destroying_ = true;
    lock.unlock();
    batch.reset();
    lock.lock();
    destroying_ = false;
    idle_.notify_all();
  }
}

Releaser& releaser() { return process_local<Releaser>(); }
