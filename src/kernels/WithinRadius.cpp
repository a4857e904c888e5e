/*
 * Lists the structures below j that lie within a radius of structure j. The constructor lays out
 * the coordinates in blocks, sums the squared norms and takes the three kernels of one path. row()
 * lets the decide kernel give a verdict per pair and settles the undecided ones with exact(),
 * which distance() also uses. After construction the methods only read these members.
 */
#include "kernels/WithinRadius.hh"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "kernels/rmsd.hh"

namespace {

using within_radius::block;

struct PathKernels {
  within_radius::DecideRow decide;
  within_radius::BoundRow bound;
  within_radius::SumsRow sums;
};

PathKernels kernels_of(WithinRadius::Path path) {
  switch (path) {
#if defined(__x86_64__)
    case WithinRadius::Path::avx512:
      return {within_radius::decide_row_avx512, within_radius::bound_row_avx512, within_radius::sums_row_avx512};
    case WithinRadius::Path::avx2:
      return {within_radius::decide_row_avx2, within_radius::bound_row_avx2, within_radius::sums_row_avx2};
#endif
    // Off x86-64 the vector paths have no case and end here too, so callers check supported()
    // first.
    default:
      return {within_radius::decide_row_portable, within_radius::bound_row_portable, within_radius::sums_row_portable};
  }
}

}  // namespace

bool WithinRadius::supported(Path path) {
  switch (path) {
    case Path::portable:
      return true;
#if defined(__x86_64__)
    case Path::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Path::avx512:
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

WithinRadius::Path WithinRadius::fastest_path() {
  // Tried in order of preference; where the vector cases are not compiled in, supported() returns
  // false for both and the portable path is left.
  for (Path path : {Path::avx512, Path::avx2})
    if (supported(path)) return path;
  return Path::portable;
}

WithinRadius::WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius)
    : WithinRadius(structures, nb_atoms, radius, fastest_path()) {}

WithinRadius::WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius, Path path)
    : nb_structures_(structures.size()),
      nb_atoms_(nb_atoms),
      coordinates_(3 * static_cast<std::size_t>(nb_atoms)),
      radius_(radius),
      path_(path),
      limits_(within_radius::limits_of(radius, nb_atoms)) {
  // Thrown before a kernel is chosen: running one on a processor without its instructions would
  // end the program.
  if (!supported(path)) throw std::invalid_argument("WithinRadius: the processor lacks the instructions of this path");
  constexpr std::size_t step = block * within_radius::blocks_per_step_max;
  // Rounded up to whole steps of the widest kernel: were step 16, 20 structures would take 32
  // places, the last 12 staying zero.
  const std::size_t padded = (nb_structures_ + step - 1) / step * step;
  blocks_.assign(padded * coordinates_, 0.0f);
  squared_norms_.assign(padded, 0.0);
  for (std::size_t s = 0; s < nb_structures_; ++s) {
    double norm = 0.0;
    for (std::size_t c = 0; c < coordinates_; ++c) {
      const float value = structures[s][c];
      blocks_[(s / block * coordinates_ + c) * block + s % block] = value;
      // The product of two floats is exact in double, so only the additions round.
      norm += static_cast<double>(value) * value;
    }
    squared_norms_[s] = norm;
  }
  const PathKernels kernels = kernels_of(path);
  decide_ = kernels.decide;
  bound_ = kernels.bound;
  sums_ = kernels.sums;
}

std::vector<int> WithinRadius::row(std::size_t j) const {
  constexpr std::size_t step = block * within_radius::blocks_per_step_max;
  // Has room for whole steps, so entries from j on may hold verdicts that mean nothing.
  std::vector<std::int32_t> verdicts((j + step - 1) / step * step);
  decide_(layout(), limits_, j, verdicts.data());
  std::vector<int> lower;
  for (std::size_t i = 0; i < j; i += 2) {
    // Most pairs lie outside: two verdicts at a time pass over them.
    std::uint64_t both;
    // Copies two 32-bit verdicts into one word. For odd j the last copy also takes entry j, which
    // lies in the padding. Skipping on zero needs the verdict for outside to be 0 and the other
    // two to be nonzero.
    std::memcpy(&both, verdicts.data() + i, sizeof both);
    if (both == 0) continue;
    for (std::size_t k = i; k < i + 2 && k < j; ++k) {
      // The exact value is rounded to float before the comparison, so a pair that rounds to the
      // radius itself counts as within.
      const bool within = verdicts[k] == within_radius::undecided ? radius_ >= static_cast<float>(exact(k, j))
                                                                  : verdicts[k] == within_radius::inside;
      if (within) lower.push_back(static_cast<int>(k));
    }
  }
  return lower;
}

double WithinRadius::sums_floor(std::size_t j) const { return sums_(layout(), j); }

float WithinRadius::distance(std::size_t i, std::size_t j) const { return static_cast<float>(exact(i, j)); }

void WithinRadius::bounds(std::size_t j, Stage stage, double* low, double* high) const {
  bound_(layout(), j, stage == Stage::refined, low, high);
  // From the residual's bounds to those of sqrt(|2 res / n|), widened by far
  // more than the rounding of that division and square root.
  const double scale = 2.0 / nb_atoms_;
  for (std::size_t i = 0; i < j; ++i) {
    // The residual's sign is dropped, so the interval is folded at zero: [-16, -4] gives least 4
    // and most 16, and with 8 atoms bounds of about 1 and 2; [-3, 2] straddles zero and gives
    // least 0. Both ends are read before either is overwritten.
    const double least = low[i] > 0.0 ? low[i] : high[i] < 0.0 ? -high[i] : 0.0;
    const double most = std::fmax(std::fabs(low[i]), std::fabs(high[i]));
    low[i] = std::sqrt(least * scale) * (1.0 - 1e-12);
    high[i] = std::sqrt(most * scale) * (1.0 + 1e-12);
  }
}

// The sums of setup_rotation in its order, finished by fast_rmsd's closed
// form, as RowRmsd forms them.
double WithinRadius::exact(std::size_t i, std::size_t j) const {
  // The order of these additions must stay: regrouping them changes the rounding, and so the last
  // bits. Structure j supplies the rows of the correlation and i its columns.
  double e0 = 0.0;
  double r[9] = {};
  for (std::size_t c = 0; c < coordinates_; c += 3) {
    const double mx = coordinate(j, c), my = coordinate(j, c + 1), mz = coordinate(j, c + 2);
    const double rx = coordinate(i, c), ry = coordinate(i, c + 1), rz = coordinate(i, c + 2);
    e0 += mx * mx + rx * rx + my * my + ry * ry + mz * mz + rz * rz;
    r[0] += mx * rx;
    r[1] += mx * ry;
    r[2] += mx * rz;
    r[3] += my * rx;
    r[4] += my * ry;
    r[5] += my * rz;
    r[6] += mz * rx;
    r[7] += mz * ry;
    r[8] += mz * rz;
  }
  const double correlation[3][3] = {{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}};
  // Filled by the call and not used here.
  double handedness[3];
  return rmsd_from_correlation(correlation, e0 * 0.5, nb_atoms_, handedness);
}
