/*
 * Spreads a loop's items over threads started for that one call. A shared counter hands out the
 * item numbers, the calling thread works beside its helpers, and a failure is held until they have
 * joined, then thrown in the caller. The configured count is a plain variable, so it must not be
 * set while another thread reads it.
 */
#include "src/Workers.hh"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

unsigned configured_workers = 0;

// The failure of the lowest failing item so far.
class FirstFailure {
public:
  // False for every item until a failure is recorded. A stale relaxed read only lets an unneeded
  // item run; record() decides under the lock.
  bool precedes(std::size_t item) const { return lowest_.load(std::memory_order_relaxed) < item; }
  void record(std::size_t item, std::exception_ptr failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // If item 5 fails before item 3, item 3 replaces it; the other way round, 5 is dropped.
    if (item >= lowest_.load(std::memory_order_relaxed)) return;
    lowest_.store(item, std::memory_order_relaxed);
    failure_ = std::move(failure);
  }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  std::mutex mutex_;
  std::atomic<std::size_t> lowest_{std::numeric_limits<std::size_t>::max()};
  std::exception_ptr failure_;
};

}  // namespace

unsigned available_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void set_worker_count(unsigned count) { configured_workers = count; }

unsigned worker_count() { return configured_workers > 0 ? configured_workers : available_cores(); }

void for_each_item(std::size_t count, const std::function<void(std::size_t)>& body) {
  const std::size_t threads = std::min<std::size_t>(worker_count(), count);
  if (threads <= 1) {
    for (std::size_t item = 0; item < count; ++item) body(item);
    return;
  }

  std::atomic<std::size_t> next{0};
  FirstFailure failure;
  const auto work = [&] {
    for (std::size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      // Nothing after a failed item is needed any more.
      if (failure.precedes(item)) continue;
      try {
        body(item);
      } catch (...) {
        failure.record(item, std::current_exception());
      }
    }
  };
  {
    // The threads join when this block ends, so next and failure outlive their use and rethrow()
    // needs no lock.
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      // A thread the system refuses leaves its share to the others.
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
  }
  failure.rethrow();
}
