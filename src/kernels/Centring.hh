#pragma once

#include <cstddef>

// Moves count points, stored x, y, z one point after another, so that their
// centroid is the origin. The sums run point by point in T, then each
// coordinate is divided by the count in T, so that every caller of one
// precision centres a structure to the same bits.
template <class T>
void centre_on_centroid(T* xyz, std::size_t count) {
  if (count == 0) return;
  T sum[3] = {0, 0, 0};
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t c = 0; c < 3; ++c) sum[c] += xyz[3 * k + c];
  for (T& s : sum) s /= static_cast<T>(count);
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t c = 0; c < 3; ++c) xyz[3 * k + c] -= sum[c];
}
