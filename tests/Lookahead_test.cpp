#include "common/Lookahead.hh"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Workers.hh"

namespace {

// Every item is computed once, none more than `ahead` beyond the one taken,
// with any number of helpers (none included), and each computation runs the
// loops it starts on its own thread.
TEST(Lookahead, ComputesEveryItemOnceAndNoFurtherAheadThanAllowed) {
  for (const unsigned helpers : {0u, 1u, 7u}) {
    for (const std::size_t ahead : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(ahead) + " ahead");
      constexpr std::size_t count = 200;
      std::vector<std::atomic<int>> runs(count);
      std::atomic<std::size_t> taken{0}, furthest_beyond{0};
      std::atomic<bool> loops_inline{true};
      {
        Lookahead lookahead(count, ahead, helpers, [&](std::size_t k) {
          const std::size_t beyond = k - std::min(k, taken.load());
          if (beyond > furthest_beyond) furthest_beyond = beyond;
          std::set<std::thread::id> threads;
          std::mutex lock;
          for_each_item(64, [&](std::size_t) {
            const std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
          });
          if (threads.size() != 1) loops_inline = false;
          ++runs[k];
        });
        for (std::size_t k = 0; k < count; ++k) {
          taken = k;
          lookahead.wait_for(k);
          EXPECT_EQ(runs[k], 1) << k;
          if (k % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << k;
      EXPECT_LE(furthest_beyond, ahead);
      EXPECT_TRUE(loops_inline);
    }
  }
}

// A computation's failure comes back to the taker of its item; the items
// after it are computed as ever.
TEST(Lookahead, AFailureOfAComputationIsRaisedWhereItsItemIsTaken) {
  Lookahead lookahead(5, 2, 3, [](std::size_t k) {
    if (k == 2) throw std::runtime_error("item 2");
  });
  lookahead.wait_for(0);
  lookahead.wait_for(1);
  EXPECT_THROW(lookahead.wait_for(2), std::runtime_error);
  lookahead.wait_for(3);
  lookahead.wait_for(4);
}

// Urgent loops run every item once, on the taker and the helpers, between
// computations; the lowest failing item's exception is raised.
TEST(Lookahead, UrgentLoopsRunEveryItemAndRaiseTheLowestFailure) {
  std::atomic<int> computed{0};
  Lookahead lookahead(4, 2, 5, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++computed;
  });
  lookahead.wait_for(0);
  std::vector<std::atomic<int>> runs(1000);
  std::mutex lock;
  std::set<std::thread::id> threads;
  lookahead.run_now(runs.size(), [&](std::size_t item) {
    ++runs[item];
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    const std::lock_guard<std::mutex> guard(lock);
    threads.insert(std::this_thread::get_id());
  });
  for (const auto& run : runs) EXPECT_EQ(run, 1);
  EXPECT_GT(threads.size(), 1u);
  try {
    lookahead.run_now(100, [](std::size_t item) {
      if (item == 70 || item == 30 || item == 99) throw std::runtime_error("item " + std::to_string(item));
    });
    ADD_FAILURE() << "no failure raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "item 30");
  }
  for (std::size_t k = 1; k < 4; ++k) lookahead.wait_for(k);
  EXPECT_EQ(computed, 4);
  lookahead.run_now(0, [](std::size_t) { ADD_FAILURE(); });
}

// Leaving before the last item stops the helpers; items not started are
// never computed.
TEST(Lookahead, LeavingEarlyComputesNoFurther) {
  std::atomic<std::size_t> highest{0};
  {
    Lookahead lookahead(1000, 4, 3, [&](std::size_t k) {
      if (k > highest) highest = k;
    });
    lookahead.wait_for(0);
    lookahead.wait_for(1);
  }
  EXPECT_LE(highest, 5u);
}

}  // namespace
