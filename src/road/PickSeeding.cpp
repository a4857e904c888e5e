#include "road/PickSeeding.hh"

#include <cstdlib>
#include <ctime>

namespace {

// SplitMix64's output function: a bijection of 64-bit values whose every
// output bit depends on every input bit.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

unsigned PickSeeding::derived_seed(std::uint64_t run_seed, unsigned long position, std::uint64_t draw) {
  return static_cast<unsigned>(mix(mix(mix(run_seed) + position) + draw) >> 32);
}

void PickSeeding::seed_division() const {
  if (run_seed_) std::srand(derived_seed(*run_seed_, position_, 0));
}

void PickSeeding::seed_cluster(int cluster) const {
  // Without a run seed every cluster's draw restarts from the clock in whole
  // seconds, by design, though it looks like a bug: clusters drawn within one
  // second see the same raw numbers.
  if (!run_seed_) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return;
  }
  std::srand(derived_seed(*run_seed_, position_, static_cast<std::uint64_t>(cluster) + 1));
}
