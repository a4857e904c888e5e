#include "common/Workers.hh"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "common/ProcessLocal.hh"

namespace {

unsigned configured_workers = 0;

// Threads of the pool, and threads inside a shared loop, run nested loops
// on their own, as do threads while an InlineLoops lives.
thread_local bool inside_shared_loop = false;
thread_local unsigned inline_loops = 0;

// Helper threads started on first use and kept for the life of the process,
// so that a shared loop costs a wake-up, not a thread start, per helper.
class Pool {
public:
  // Runs work on up to helpers pool threads and on the calling thread, and
  // returns when every one of them has returned from it.
  void run(std::size_t helpers, const std::function<void()>& work) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      while (threads_.size() < helpers) {
        // A thread the system refuses leaves its share to the others.
        try {
          const std::size_t index = threads_.size();
          threads_.emplace_back([this, index](std::stop_token stop) { serve(index, stop); });
        } catch (const std::system_error&) {
          break;
        }
      }
      participants_ = std::min(helpers, threads_.size());
      running_ = participants_;
      work_ = &work;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
  }

  // One caller at a time: another one meanwhile runs its loop alone.
  std::mutex& busy() { return busy_; }

private:
  void serve(std::size_t index, std::stop_token stop) {
    inside_shared_loop = true;
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void()>* work = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
        seen = generation_;
        if (index >= participants_) continue;
        work = work_;
      }
      (*work)();
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_one();
    }
  }

  std::mutex busy_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void()>* work_ = nullptr;
  std::size_t participants_ = 0;
  std::size_t running_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<std::jthread> threads_;
};

Pool& pool() { return process_local<Pool>(); }

// The failure of the lowest failing item so far.
class FirstFailure {
public:
  bool precedes(std::size_t item) const { return lowest_.load(std::memory_order_relaxed) < item; }
  void record(std::size_t item, std::exception_ptr failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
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

InlineLoops::InlineLoops() { ++inline_loops; }

InlineLoops::~InlineLoops() { --inline_loops; }

unsigned available_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void set_worker_count(unsigned count) { configured_workers = count; }

unsigned worker_count() { return configured_workers > 0 ? configured_workers : available_cores(); }

void for_each_item(std::size_t count, const std::function<void(std::size_t)>& body) {
  for_each_item(count, body, worker_count());
}

void for_each_item(std::size_t count, const std::function<void(std::size_t)>& body, unsigned max_threads) {
  const std::size_t threads = std::min<std::size_t>({worker_count(), max_threads, count});
  std::unique_lock<std::mutex> busy(pool().busy(), std::defer_lock);
  if (threads <= 1 || inside_shared_loop || inline_loops > 0 || !busy.try_lock()) {
    for (std::size_t item = 0; item < count; ++item) body(item);
    return;
  }

  std::atomic<std::size_t> next{0};
  FirstFailure failure;
  const std::function<void()> work = [&] {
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
  inside_shared_loop = true;
  pool().run(threads - 1, work);
  inside_shared_loop = false;
  failure.rethrow();
}
