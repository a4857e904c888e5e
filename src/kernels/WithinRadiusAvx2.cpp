// The kernel of WithinRadius for processors with AVX2 and FMA: one block of 8
// structures per step, a float lane each (this unit is compiled with -mavx2
// -mfma on x86-64 and empty elsewhere).
#if defined(__AVX2__) && defined(__FMA__)
#include "kernels/WithinRadiusSimd.hh"

namespace within_radius {

void decide_row_avx2(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts) {
  Kernel<8, 4>::decide_row(layout, limits, j, verdicts);
}

void bound_row_avx2(const Layout& layout, std::size_t j, bool refined, double* low, double* high) {
  Kernel<8, 4>::bound_row(layout, j, refined, low, high);
}

double sums_row_avx2(const Layout& layout, std::size_t j) { return Kernel<8, 4>::sums_row(layout, j); }

}  // namespace within_radius
#endif
