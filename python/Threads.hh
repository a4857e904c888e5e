#pragma once

#include <cstddef>
#include <functional>

#include "kernels/NeighbourLists.hh"

namespace python_module {

// The number of the process's worker threads a call of the module may use.
class Threads {
public:
  // All of them.
  Threads();
  // At most count of them (at least 1); more than the process has are not started.
  explicit Threads(unsigned count) : count_(count) {}

  // body(item) for every item from 0 to count - 1, on these threads.
  void for_each(std::size_t count, const std::function<void(std::size_t)>& body) const;
  // The same as a loop the neighbour lists complete themselves with.
  NeighbourLists::Loop loop() const;

private:
  unsigned count_;
};

}  // namespace python_module
