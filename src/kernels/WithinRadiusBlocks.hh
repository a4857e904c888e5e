#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// What the vector kernels of WithinRadius share: the block layout of the
// windows, the thresholds of one radius and the kernels of each instruction
// set (WithinRadiusPortable.cpp, WithinRadiusAvx2.cpp, WithinRadiusAvx512.cpp).
namespace within_radius {

// Structures per block.
inline constexpr std::size_t block = 8;
// Blocks are padded with zero structures to an even count, so that the
// kernels that take two blocks at a time may always read the next one.
inline constexpr std::size_t blocks_per_step_max = 2;

// The windows of a position, stored once: block b holds structures 8b to
// 8b + 7, atom by atom, and for each atom x, y and z of the eight structures
// side by side: coordinate (b, atom, axis, lane) at
// ((b * nb_atoms + atom) * 3 + axis) * 8 + lane.
struct Layout {
  const float* blocks;
  // Per structure, the sum of its atoms' squared lengths, in double.
  const double* squared_norms;
  std::size_t nb_atoms;
};

// The residual E0 - (sum of the signed singular values) of fast_rmsd decides
// a pair: within the radius when its absolute value is below inside, outside
// when it exceeds outside; between them only the exact value can tell.
struct Limits {
  double inside;
  double outside;
};

// The limits of a radius: fast_rmsd = sqrt(|2 res / n|) rounds below or to
// the radius when |res| < n radius^2 / 2 (less the rounding of the division
// and the square root), and above it when |res| exceeds n r^2 / 2 for r the
// float after the radius. Radii that are not positive and finite leave every
// pair to the exact value.
inline Limits limits_of(float radius, int nb_atoms) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  if (!(radius > 0.0f) || !std::isfinite(radius) || nb_atoms <= 0) return {-infinity, infinity};
  const double half_n = 0.5 * nb_atoms;
  const double r = radius;
  const double next = std::nextafter(radius, std::numeric_limits<float>::infinity());
  return {half_n * r * r * (1.0 - 1e-12), half_n * next * next * (1.0 + 1e-12)};
}

enum Verdict : std::int32_t { outside = 0, inside = 1, undecided = 2 };

// verdicts[i] for every i < j: the pair {i, j} (i the reference, j the
// moving set) by its residual bounds against limits. The buffer holds j
// rounded up to whole steps of 16; entries from j on are left with no meaning.
using DecideRow = void (*)(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts);
// low[i], high[i] for every i < j: bounds of fast_rmsd's residual of pair
// {i, j}, those after the steps in single precision, or, when refined, those
// after every step in double.
using BoundRow = void (*)(const Layout& layout, std::size_t j, bool refined, double* low, double* high);
// The correlation sums of row j alone, added into one value: the floor under
// the kernel's cost, for benchmarks.
using SumsRow = double (*)(const Layout& layout, std::size_t j);

void decide_row_portable(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts);
void bound_row_portable(const Layout& layout, std::size_t j, bool refined, double* low, double* high);
double sums_row_portable(const Layout& layout, std::size_t j);
#if defined(__x86_64__)
void decide_row_avx2(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts);
void bound_row_avx2(const Layout& layout, std::size_t j, bool refined, double* low, double* high);
double sums_row_avx2(const Layout& layout, std::size_t j);
void decide_row_avx512(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts);
void bound_row_avx512(const Layout& layout, std::size_t j, bool refined, double* low, double* high);
double sums_row_avx512(const Layout& layout, std::size_t j);
#endif

}  // namespace within_radius
