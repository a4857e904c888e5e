/*
 * Passes loops on to the process's workers with the stored count.
 */
#include "Threads.hh"

#include "common/Workers.hh"

namespace python_module {

Threads::Threads() : count_(worker_count()) {}

void Threads::for_each(std::size_t count, const std::function<void(std::size_t)>& body) const {
  for_each_item(count, body, count_);
}

NeighbourLists::Loop Threads::loop() const {
  // Captures a copy, so the loop may outlive this Threads.
  return [*this](std::size_t count, const std::function<void(std::size_t)>& body) { for_each(count, body); };
}

}  // namespace python_module
