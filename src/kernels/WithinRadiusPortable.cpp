// The kernel of WithinRadius for any processor: vectors of 4 float and 2 double lanes, lowered
// to whatever the compiler targets by default.
#include "kernels/WithinRadiusSimd.hh"

namespace within_radius {

void decide_row_portable(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts) {
  Kernel<4, 2>::decide_row(layout, limits, j, verdicts);
}

void bound_row_portable(const Layout& layout, std::size_t j, bool refined, double* low, double* high) {
  Kernel<4, 2>::bound_row(layout, j, refined, low, high);
}

double sums_row_portable(const Layout& layout, std::size_t j) { return Kernel<4, 2>::sums_row(layout, j); }

}  // namespace within_radius
