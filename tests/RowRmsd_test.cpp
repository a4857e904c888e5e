/*
 * Checks RowRmsd against fast_rmsd: for row j it must give the distance from window j to each
 * earlier window, as exactly the double that a separate fast_rmsd call returns. Windows are cut
 * from shared model sets as flat vectors of x, y, z per atom, and the kernel receives pointers
 * into them. The caller supplies the output buffer, sized by buffer_size() and reused from row to
 * row.
 */
#include "kernels/RowRmsd.hh"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/qcprot.hh"
#include "kernels/rmsd.hh"
#include "support/ca_coordinates.hh"

namespace {

// fast_rmsd of the reference and the moving set, widened as the distance
// matrix widens them.
double serial_rmsd(const std::vector<float>& reference, const std::vector<float>& moving) {
  const int atoms = static_cast<int>(reference.size() / 3);
  double** first = MatInit(3, atoms);
  double** second = MatInit(3, atoms);
  for (int k = 0; k < atoms; ++k)
    for (int axis = 0; axis < 3; ++axis) {
      // The flat layout is turned into one array per axis, as fast_rmsd takes it: the y of atom 2
      // comes from element 3 * 2 + 1 = 7.
      first[axis][k] = reference[3 * k + axis];
      second[axis][k] = moving[3 * k + axis];
    }
  double rmsd = 0.0;
  fast_rmsd(first, second, atoms, &rmsd);
  MatDestroy(&first);
  MatDestroy(&second);
  return rmsd;
}

std::vector<std::vector<float>> windows_of(const std::string& set, std::size_t first, std::size_t length,
                                           std::size_t max_models) {
  std::vector<std::vector<float>> windows;
  for (const auto& file : test_support::model_files(set)) {
    if (windows.size() == max_models) break;
    windows.push_back(test_support::centred_window(test_support::read_ca(file), first, length));
  }
  return windows;
}

// Every pair of every row equals fast_rmsd to the last bit of the double, for sets whose
// sizes leave every remainder of the lane groups, windows of several lengths
// (helical ones among them) and
// identical windows (a residual rounded below zero).
TEST(RowRmsd, EveryPairEqualsFastRmsdBitForBit) {
  struct Case {
    std::string set;
    std::size_t first;
    std::size_t length;
    std::size_t models;
  };
  const std::vector<Case> cases = {
      {"ubq_xray_46", 0, 17, 46},     {"ubq_xray_46", 22, 17, 13},  {"ubq_nmr_398", 10, 17, 130},
      {"ctf_decoys_629", 40, 17, 97}, {"ctf_decoys_629", 0, 5, 30}, {"a3y_nmr_32", 12, 17, 32},
      {"ubq_nmr_398", 22, 12, 6},     {"ubq_xray_46", 0, 69, 23},   {"ubq_xray_46", 3, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set + " from " + std::to_string(c.first) + ", length " + std::to_string(c.length));
    std::vector<std::vector<float>> windows = windows_of(c.set, c.first, c.length, c.models);
    // The first window is entered a second time, so the last row holds a pair of identical windows
    // at i = 0.
    windows.push_back(windows.front());
    std::vector<const float*> structures;
    for (const auto& xyz : windows) structures.push_back(xyz.data());
    const RowRmsd rmsd(structures, static_cast<int>(c.length));
    // Sized by the kernel and not by the number of windows, because rows are handled in whole lane
    // groups. Only the entries below j are compared.
    std::vector<double> rmsds(rmsd.buffer_size());
    std::size_t pairs = 0;
    for (std::size_t j = 0; j < windows.size(); ++j) {
      rmsd.row(j, rmsds.data());
      for (std::size_t i = 0; i < j; ++i, ++pairs) {
        const double expected = serial_rmsd(windows[i], windows[j]);
        // Bit patterns are compared because == on doubles would take -0.0 for 0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(rmsds[i]), std::bit_cast<std::uint64_t>(expected))
            << "pair " << i << ", " << j << ": " << rmsds[i] << " vs " << expected;
      }
    }
    // Shows that no row was skipped: 46 models and the repeated window make 47, hence 47 * 46 / 2
    // = 1081 pairs.
    EXPECT_EQ(pairs, windows.size() * (windows.size() - 1) / 2);
  }
}

TEST(RowRmsd, IdenticalWindowsAreAtZeroAndTheBufferCoversEveryLaneGroup) {
  const std::vector<std::vector<float>> windows = windows_of("ubq_xray_46", 30, 17, 1);
  const std::vector<const float*> structures(5, windows[0].data());
  const RowRmsd rmsd(structures, 17);
  EXPECT_EQ(rmsd.buffer_size() % RowRmsd::lanes, 0u);
  EXPECT_GE(rmsd.buffer_size(), structures.size());
  // Filled with -1, so an entry that row leaves unwritten fails the check for being at least 0.
  std::vector<double> rmsds(rmsd.buffer_size(), -1.0);
  rmsd.row(4, rmsds.data());
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_GE(rmsds[i], 0.0);
    EXPECT_LT(rmsds[i], 1e-3);
  }
}

}  // namespace
