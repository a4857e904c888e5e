// The kernel of WithinRadius for processors with AVX-512: two blocks of 8
// structures per step, 16 float lanes (this unit is compiled with -mavx512f
// on x86-64 and empty elsewhere).
#if defined(__AVX512F__)
#include "kernels/WithinRadiusSimd.hh"

namespace within_radius {

void decide_row_avx512(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts) {
  Kernel<16, 8>::decide_row(layout, limits, j, verdicts);
}

void bound_row_avx512(const Layout& layout, std::size_t j, bool refined, double* low, double* high) {
  Kernel<16, 8>::bound_row(layout, j, refined, low, high);
}

double sums_row_avx512(const Layout& layout, std::size_t j) { return Kernel<16, 8>::sums_row(layout, j); }

}  // namespace within_radius
#endif
