// The kernel of WithinRadius for any processor: vectors of 8 lanes, lowered
// to whatever the compiler targets by default.
#include "kernels/WithinRadiusSimd.hh"

namespace within_radius {

void decide_row_portable(const Layout& layout, const Limits& limits, std::size_t j, std::uint8_t* verdicts) {
  Kernel<8>::decide_row(layout, limits, j, verdicts);
}

void bound_row_portable(const Layout& layout, std::size_t j, double* low, double* high) {
  Kernel<8>::bound_row(layout, j, low, high);
}

}  // namespace within_radius
