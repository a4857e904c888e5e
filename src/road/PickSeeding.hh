#pragma once

#include <cstdint>
#include <optional>

// Where the random picks of one position seed the C library generator from.
// Without a run seed, as the selection has it: the clock in whole seconds
// before every cluster's draw, and nothing before the division's random
// adjustments. With a run seed, every such seed is derived from the run seed,
// the position and the cluster number, and the division's adjustments of a
// position are seeded too, so that a position's picks depend on nothing but
// the seed, the position and its clusters (not on the positions run before
// it, nor on the number of threads).
class PickSeeding {
public:
  // The clock.
  PickSeeding() = default;
  PickSeeding(std::optional<std::uint64_t> run_seed, unsigned long position)
      : run_seed_(run_seed), position_(position) {}

  unsigned long position() const { return position_; }
  // Before the division's random adjustments of the position: seeds the
  // generator with a run seed, leaves it alone without one.
  void seed_division() const;
  // Before the random draw from cluster number `cluster`.
  void seed_cluster(int cluster) const;

  // The value given to the generator for draw `draw` of a position (0 for
  // the division, k + 1 for cluster k): SplitMix64's finaliser applied to the
  // run seed, then to the sum with the position, then to the sum with the
  // draw, its upper 32 bits.
  static unsigned derived_seed(std::uint64_t run_seed, unsigned long position, std::uint64_t draw);

private:
  std::optional<std::uint64_t> run_seed_;
  unsigned long position_ = 0;
};
