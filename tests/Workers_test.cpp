/*
 * Exercises the worker pool through its public calls: the count setting, the item loop and the map
 * transform built for it. The worker count is state shared by the whole process, so a test sets it
 * first, runs its loops, and the fixture resets it afterwards. Loop bodies run on several threads
 * at once and therefore touch only atomics, locked data or nothing shared.
 */
#include "common/Workers.hh"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/in_child.hh"

namespace {

// Setting 0 brings back the default, the number of cores, so a count chosen in one test does not
// leak into the next.
class WorkersTest : public ::testing::Test {
protected:
  void TearDown() override { set_worker_count(0); }
};

TEST_F(WorkersTest, CountDefaultsToTheCores) {
  EXPECT_GE(available_cores(), 1u);
  EXPECT_EQ(worker_count(), available_cores());
  set_worker_count(3);
  EXPECT_EQ(worker_count(), 3u);
  set_worker_count(0);
  EXPECT_EQ(worker_count(), available_cores());
}

// A limit of 0 stands for the overload without one.
TEST_F(WorkersTest, EveryItemRunsOnceOnUpToTheWorkerCountOfThreadsAndTheLimit) {
  for (const unsigned threads : {1u, 3u, 16u}) {
    for (const unsigned limit : {0u, 2u}) {
      for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, limit " + std::to_string(limit) + ", " +
                     std::to_string(count) + " items");
        set_worker_count(threads);
        // Each item has its own atomic counter, starting at 0, so an item run twice shows as 2
        // even if two threads ran it at once.
        std::vector<std::atomic<int>> runs(count);
        std::mutex lock;
        std::set<std::thread::id> seen;
        const auto body = [&](std::size_t item) {
          ++runs[item];
          const std::lock_guard<std::mutex> guard(lock);
          seen.insert(std::this_thread::get_id());
        };
        if (limit == 0)
          for_each_item(count, body);
        else
          for_each_item(count, body, limit);
        for (std::size_t item = 0; item < count; ++item) ASSERT_EQ(runs[item].load(), 1) << item;
        // Only an upper bound holds, as a fast thread may take items before another gets one. With
        // 16 threads, limit 2 and 1000 items the bound is 2; with 0 items it is 0.
        EXPECT_LE(seen.size(), std::min<std::size_t>({threads, limit == 0 ? threads : limit, count}));
        if (threads == 1 && count > 0) {
          EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
        }
      }
    }
  }
}

// Whatever thread meets which failure first, the failure of the lowest item
// comes out, as a loop over the items in order would have met it.
TEST_F(WorkersTest, TheLowestFailingItemsExceptionIsThrown) {
  for (const unsigned threads : {1u, 4u, 16u}) {
    set_worker_count(threads);
    // Scheduling differs from run to run, so one pass would prove little; items 37 and 38 can fail
    // on two threads at nearly the same time.
    for (int trial = 0; trial < 50; ++trial) {
      try {
        for_each_item(400, [&](std::size_t item) {
          if (item == 37 || item == 38 || item == 399) throw std::runtime_error("item " + std::to_string(item));
        });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        ASSERT_EQ(std::string(e.what()), "item 37") << threads << " threads";
      }
    }
  }
}

// Forked children (death tests, the test support's child runs) have none of
// the parent's helper threads; their loops must still run and end.
TEST_F(WorkersTest, ChildProcessOfAProcessWithHelpersSharesItsOwnLoops) {
  set_worker_count(8);
  for_each_item(100, [](std::size_t) {});
  const auto result = test_support::run_in_child(std::filesystem::temp_directory_path(), [] {
    std::atomic<int> runs{0};
    for_each_item(1000, [&](std::size_t) { ++runs; });
    if (runs != 1000) throw std::runtime_error("lost items");
  });
  EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_F(WorkersTest, TransformedValuesComeInKeyOrder) {
  set_worker_count(8);
  std::map<std::string, int> values;
  // Keys sort as text, "key10" before "key2", so key order differs from the order of insertion.
  for (int k = 0; k < 300; ++k) values["key" + std::to_string(k)] = k;
  const auto doubled = transform_values(values, [](int v) { return 2 * v; });
  ASSERT_EQ(doubled.size(), values.size());
  auto entry = values.begin();
  for (const auto& [key, result] : doubled) {
    EXPECT_EQ(key, entry->first);
    EXPECT_EQ(result, 2 * entry->second);
    ++entry;
  }
}

}  // namespace
