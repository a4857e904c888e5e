#include "kernels/WithinRadius.hh"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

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

constexpr WithinRadius::Path all_paths[] = {WithinRadius::Path::portable, WithinRadius::Path::avx2,
                                            WithinRadius::Path::avx512};

// Whether the processor executes 512-bit vector operations at full width,
// where the AVX-512 path was measured faster than AVX2 (the within-radius
// benchmark: 1.5 times as fast on AMD family 1Ah). Processors that split
// them into two 256-bit halves, or slow their clock for them, gain nothing
// from it, and others have not been measured: AVX2 is taken there.
bool full_width_512_bit_units() {
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool amd = ebx == 0x68747541 && edx == 0x69746e65 && ecx == 0x444d4163;  // "AuthenticAMD"
  if (!amd || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned base_family = (eax >> 8) & 0xf;
  const unsigned family = base_family == 0xf ? base_family + ((eax >> 20) & 0xff) : base_family;
  return family >= 0x1a;
#else
  return false;
#endif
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
  if (supported(Path::avx512) && full_width_512_bit_units()) return Path::avx512;
  if (supported(Path::avx2)) return Path::avx2;
  return Path::portable;
}

WithinRadius::Path WithinRadius::chosen_path() { return chosen_path(std::getenv("VARDELIN_SIMD"), supported); }

WithinRadius::Path WithinRadius::chosen_path(const char* forced, bool (*has)(Path)) {
  if (forced == nullptr || *forced == '\0') return fastest_path();
  for (Path path : all_paths) {
    if (std::strcmp(forced, name_of(path)) != 0) continue;
    if (!has(path)) {
      std::string present;
      for (Path other : all_paths)
        if (has(other)) present += std::string(present.empty() ? "" : ", ") + name_of(other);
      throw UnavailablePath(std::string("VARDELIN_SIMD=") + forced + ": this processor lacks the instructions of the " +
                            forced + " path (it has " + present + ")");
    }
    return path;
  }
  throw UnavailablePath(std::string("VARDELIN_SIMD=") + forced + " names no kernel path (portable, avx2 or avx512)");
}

const char* WithinRadius::name_of(Path path) {
  switch (path) {
    case Path::avx2:
      return "avx2";
    case Path::avx512:
      return "avx512";
    default:
      return "portable";
  }
}

WithinRadius::WithinRadius(const std::vector<const float*>& structures, int nb_atoms, float radius)
    : WithinRadius(structures, nb_atoms, radius, chosen_path()) {}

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
  // The verdicts of a row on each thread, kept from row to row: the kernel
  // writes every one it is asked for.
  thread_local std::vector<std::int32_t> verdicts;
  if (verdicts.size() < (j + step - 1) / step * step) verdicts.resize((j + step - 1) / step * step);
  decide_(layout(), limits_, j, verdicts.data());
  // The few undecided pairs get the exact value's verdict, eight verdicts
  // looked at a time (the buffer holds whole steps of 16); then the pairs
  // within the radius, all verdicts now 0 or 1, are counted and listed
  // without a branch per pair.
  constexpr std::size_t scanned = 8;
  static_assert(step % scanned == 0);
  constexpr std::uint64_t undecided_bits = 0x0000000200000002u;
  std::size_t within = 0;
  for (std::size_t i = 0; i < j; i += scanned) {
    std::uint64_t words[scanned / 2];
    std::memcpy(words, verdicts.data() + i, sizeof words);
    if (((words[0] | words[1] | words[2] | words[3]) & undecided_bits) != 0) {
      for (std::size_t k = i; k < i + scanned && k < j; ++k)
        if (verdicts[k] == within_radius::undecided)
          verdicts[k] = radius_ >= static_cast<float>(exact(k, j)) ? within_radius::inside : within_radius::outside;
    }
  }
  for (std::size_t k = 0; k < j; ++k) within += static_cast<std::size_t>(verdicts[k]);
  // One entry more than the list holds: each index is written, and kept
  // when its pair is within the radius.
  std::vector<int> lower(within + 1);
  std::size_t listed = 0;
  for (std::size_t i = 0; i < j; i += scanned) {
    std::uint64_t words[scanned / 2];
    std::memcpy(words, verdicts.data() + i, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
    for (std::size_t k = i; k < i + scanned && k < j; ++k) {
      lower[listed] = static_cast<int>(k);
      listed += static_cast<std::size_t>(verdicts[k]);
    }
  }
  lower.pop_back();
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
