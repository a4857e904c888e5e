/*
 * Checks on which thread a released object is destroyed and that a second batch waits for the
 * first. Probe stores the id of the destroying thread through a pointer that the tests read
 * afterwards; with several threads they call wait() first, with one thread the id is there as soon
 * as release returns.
 */
#include "common/Releaser.hh"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/Workers.hh"

namespace {

// Records which thread destroyed it, and can hold its destruction until let go.
struct Probe {
  std::atomic<std::thread::id>* destroyed_by;
  const std::atomic<bool>* hold = nullptr;
  std::atomic<bool>* destroying = nullptr;

  Probe(std::atomic<std::thread::id>& by) : destroyed_by(&by) {}
  // The moved-from probe is left with a null destroyed_by, so its destructor records nothing and
  // just the last holder reports.
  Probe(Probe&& other) noexcept
      : destroyed_by(std::exchange(other.destroyed_by, nullptr)), hold(other.hold), destroying(other.destroying) {}
  ~Probe() {
    if (destroyed_by == nullptr) return;
    if (destroying != nullptr) *destroying = true;
    while (hold != nullptr && hold->load()) std::this_thread::yield();
    *destroyed_by = std::this_thread::get_id();
  }
};

class ReleaserTest : public ::testing::Test {
protected:
  void TearDown() override {
    releaser().wait();
    set_worker_count(0);
  }
};

TEST_F(ReleaserTest, DestroysOnItsOwnThreadWhenTheRunHasSeveral) {
  set_worker_count(4);
  std::atomic<std::thread::id> by;
  releaser().release(Probe(by));
  releaser().wait();
  // A default id names no thread, so this shows that the destructor had run before wait()
  // returned.
  EXPECT_NE(by.load(), std::thread::id());
  EXPECT_NE(by.load(), std::this_thread::get_id());
}

TEST_F(ReleaserTest, DestroysAtOnceInTheCallerWithOneThread) {
  set_worker_count(1);
  std::atomic<std::thread::id> by;
  releaser().release(Probe(by));
  EXPECT_EQ(by.load(), std::this_thread::get_id());
}

TEST_F(ReleaserTest, HoldsOneBatchAtATime) {
  set_worker_count(4);
  std::atomic<std::thread::id> first_by, second_by;
  std::atomic<bool> hold{true}, destroying{false}, second_handed{false};
  Probe first(first_by);
  first.hold = &hold;
  first.destroying = &destroying;
  releaser().release(std::move(first));
  while (!destroying) std::this_thread::yield();
  // This release is expected to block, so it gets its own thread while the test keeps control of
  // hold.
  std::jthread second([&] {
    releaser().release(Probe(second_by));
    second_handed = true;
  });
  // Gives the second release time to return if nothing holds it back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_handed) << "the next batch went in while the previous one was being destroyed";
  hold = false;
  second.join();
  releaser().wait();
  EXPECT_NE(first_by.load(), std::thread::id());
  EXPECT_NE(second_by.load(), std::thread::id());
}

}  // namespace
