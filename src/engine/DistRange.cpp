/*
 * Keeps bounds on a distance together with the verdict they allow. Constructors set _decided along
 * with the bounds, while the fields stay public, so a change is best made by assigning a whole new
 * interval. Combining two intervals passes through the three-argument constructor, which settles
 * the verdict for the derived pair.
 */
#include "engine/DistRange.hh"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

DistRange::DistRange() : _mini(0.0f), _maxi(ABSOLUTE_MAX()), _decided(false) {}

DistRange::DistRange(float d) : _mini(d), _maxi(d), _decided(true) {}

DistRange::DistRange(float mini, float maxi, float clustering_distance)
    : _mini(mini), _maxi(maxi), _decided(mini > clustering_distance || maxi <= clustering_distance) {
  if (mini > maxi) {
    std::printf("error: illegal range with [%.2f,%.2f]\n", mini, maxi);
    std::exit(1);
  }
}

float DistRange::ABSOLUTE_MAX() { return std::numeric_limits<float>::max(); }

bool DistRange::was_initialized() const { return !(_mini == 0.0f && _maxi == ABSOLUTE_MAX()); }

bool DistRange::is_exact() const { return _mini == _maxi; }

float DistRange::get_entropy() const {
  const float width = _maxi - _mini;
  return width <= 100.0f ? width : 100.0f;
}

void DistRange::check_against(float real) const {
  if (real < _mini) std::cout << "_mini > real: " << _mini << ' ' << real << std::endl;
  if (real > _maxi) std::cout << "_maxi < real: " << _maxi << ' ' << real << std::endl;
}

bool is_sharper(const DistRange& a, const DistRange& b) { return b._maxi - b._mini > a._maxi - a._mini; }

std::ostream& operator<<(std::ostream& out, const DistRange& range) { return out << range._mini << ' ' << range._maxi; }

DistRange minus_min_lim_plus_max_lim(const DistRange& r1, const DistRange& r2, float clustering_distance) {
  // The lower bound is the gap between the intervals, or 0 if they overlap: [4, 5] and [0.5, 1]
  // give [3, 6], decided when the clustering distance is 2.
  const float lower = std::max({0.0f, r1._mini - r2._maxi, r2._mini - r1._maxi});
  const float upper = r1._maxi + r2._maxi;
  return DistRange(lower, upper, clustering_distance);
}
