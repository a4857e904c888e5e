#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kernels/WithinRadiusBlocks.hh"

// The road's question for every pair of windows of one position: does the
// RMSD of fast_rmsd, rounded to single precision, lie within the clustering
// radius? Pair {i, j}, i < j, is measured as the distance matrix measures it:
// structure i as the reference, structure j as the moving set. The windows
// are stored once, in blocks of 8 structures laid out for the vector units
// (WithinRadiusBlocks.hh); a vector kernel bounds every pair's value from
// single-precision correlation sums (WithinRadiusSimd.hh derives the bounds),
// and only pairs whose bounds straddle the radius are computed exactly, so
// every answer is the exact one. Rows are independent: row() may run on
// several threads at once.
// A kernel path that VARDELIN_SIMD asks for and this processor cannot run.
class UnavailablePath : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class WithinRadius {
public:
  // The instruction sets the kernel is built for. The dispatcher takes the
  // fastest one the processor has (fastest_path); the environment variable
  // VARDELIN_SIMD (portable, avx2 or avx512) forces one (chosen_path).
  enum class Path { portable, avx2, avx512 };
  static bool supported(Path path);
  // AVX-512 where the processor has it and is of a kind on which that path
  // was measured faster than AVX2, else AVX2 where it has that, else portable.
  static Path fastest_path();
  // The path VARDELIN_SIMD names, or fastest_path() when it is unset or
  // empty. Raises UnavailablePath when it names no path or one the processor
  // lacks.
  static Path chosen_path();
  // The same for a given value of the variable (null: unset) and a given
  // test of what the processor has.
  static Path chosen_path(const char* forced, bool (*has)(Path));
  static const char* name_of(Path path);

  // structures[s] holds 3 * nb_atoms floats, x, y, z per atom, centred; on
  // chosen_path().
  WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius);
  // The same on a given path, which must be supported.
  WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius, Path path);

  std::size_t size() const { return nb_structures_; }
  Path path() const { return path_; }
  // The i < j whose pair {i, j} lies within the radius, ascending.
  std::vector<int> row(std::size_t j) const;
  // The distance of pair {i, j}, i < j, as fast_rmsd gives it, in single precision.
  float distance(std::size_t i, std::size_t j) const;

  // low[i] <= fast_rmsd of pair {i, j} <= high[i] for every i < j: the bounds
  // the decisions rest on, for tests of the bounds. Every pair's decision is
  // first tried on the bounds of its steps in single precision (first_step:
  // those after the second, which only pairs the first leaves open take);
  // the pairs these leave open are tried on refined bounds, which only
  // narrow from step to step.
  enum class Stage { first_step, refined };
  void bounds(std::size_t j, Stage stage, double* low, double* high) const;
  // The correlation sums of row j alone, added into one value: the floor
  // under the cost of row(), for benchmarks.
  double sums_floor(std::size_t j) const;

private:
  // fast_rmsd of pair {i, j}, to the last bit.
  double exact(std::size_t i, std::size_t j) const;
  within_radius::Layout layout() const {
    return {blocks_.data(), squared_norms_.data(), static_cast<std::size_t>(nb_atoms_)};
  }
  float coordinate(std::size_t s, std::size_t c) const {
    return blocks_[(s / within_radius::block * coordinates_ + c) * within_radius::block + s % within_radius::block];
  }

  std::size_t nb_structures_;
  int nb_atoms_;
  std::size_t coordinates_;
  float radius_;
  Path path_;
  within_radius::Limits limits_;
  std::vector<float> blocks_;
  std::vector<double> squared_norms_;
  within_radius::DecideRow decide_;
  within_radius::BoundRow bound_;
  within_radius::SumsRow sums_;
};
