#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

// The threads that the parallel steps of a run share their work out on. The
// number is a process-wide setting: the driver sets it once from the command
// line before any work starts; unless set it is the number of cores.
unsigned available_cores();
void set_worker_count(unsigned count);
unsigned worker_count();

// Runs body(item) for every item from 0 to count - 1 on min(worker_count(),
// count) threads, the calling thread and helpers of a pool kept for the life
// of the process; items are handed out one at a time in ascending order to
// whichever thread asks next. Returns when every item has run. When items
// throw, the exception of the lowest such item is thrown again here, the one
// a loop over the items in order would have met first (items above it may or
// may not have run). With one thread, and inside a body or while another
// thread's loop is running, the items run in order in the calling thread.
void for_each_item(std::size_t count, const std::function<void(std::size_t)>& body);
// The same on at most max_threads of those threads, for work that more
// threads would only queue up on a shared resource.
void for_each_item(std::size_t count, const std::function<void(std::size_t)>& body, unsigned max_threads);

// While one lives, for_each_item on the thread that made it runs its items
// in order on that thread: for work that runs side by side with other work
// of its kind, a thread each.
class InlineLoops {
public:
  InlineLoops();
  ~InlineLoops();
  InlineLoops(const InlineLoops&) = delete;
  InlineLoops& operator=(const InlineLoops&) = delete;
};

// function(value) for every entry of an ordered map, computed on the worker
// threads, paired with its key, in key order.
template <class Map, class Function>
auto transform_values(const Map& map, Function function) {
  using Result = std::invoke_result_t<Function&, const typename Map::mapped_type&>;
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::vector<std::pair<typename Map::key_type, Result>> results(entries.size());
  for_each_item(entries.size(), [&](std::size_t k) { results[k] = {entries[k]->first, function(entries[k]->second)}; });
  return results;
}
