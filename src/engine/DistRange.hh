#pragma once

#include <iosfwd>

// The interval [_mini, _maxi] known to contain the distance of one pair of
// structures. It is decided when it lies wholly on one side of the clustering
// distance t (_mini > t: not neighbours; _maxi <= t: neighbours), and exact
// when both bounds are equal.
class DistRange {
public:
  // [0, ABSOLUTE_MAX()], not decided.
  DistRange();
  // The exact interval [d, d], decided.
  explicit DistRange(float d);
  // [mini, maxi], decided with respect to clustering_distance. A lower bound
  // above the upper bound ends the process with the illegal-range message.
  DistRange(float mini, float maxi, float clustering_distance);
  // Virtual as the engine's classes are, though nothing derives from it: its
  // table pointer takes 8 of the interval's 24 bytes.
  virtual ~DistRange() = default;

  DistRange(const DistRange&) = default;
  DistRange& operator=(const DistRange&) = default;

  // The largest finite single-precision value.
  static float ABSOLUTE_MAX();

  // False exactly for the untouched interval [0, ABSOLUTE_MAX()].
  bool was_initialized() const;
  bool is_exact() const;
  // The width, capped at 100 (also when it is not a number).
  float get_entropy() const;
  // Warns on standard output when a known true distance lies outside.
  void check_against(float real) const;

  float _mini;
  float _maxi;
  bool _decided;
};

// True when b is strictly wider than a.
bool is_sharper(const DistRange& a, const DistRange& b);

// Writes "_mini _maxi" in the stream's number format, without a line end.
std::ostream& operator<<(std::ostream& out, const DistRange& range);

// The interval of the pair {a, c} by the triangle inequality from the
// intervals of {a, b} and {b, c}.
DistRange minus_min_lim_plus_max_lim(const DistRange& r1, const DistRange& r2, float clustering_distance);
