#pragma once

#include <array>
#include <vector>

// Reference CA-RMSD for tests, independent of the program's RMSD routines:
// both sets are centred, the optimal proper rotation of b onto a is found as
// the unit quaternion of the largest eigenvalue of the 4x4 key matrix (own
// Jacobi solver), b is rotated and the deviations are measured directly.
namespace test_support {

double kabsch_rmsd(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b);

}  // namespace test_support
