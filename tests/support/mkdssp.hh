#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

// The independent reference for secondary structure: Debian's mkdssp run on
// structure files, its classic output read back.
namespace test_support {

struct ReferenceResidue {
  char letter = '-';                      // '-' for none
  std::array<std::size_t, 2> partners{};  // bridge partners by residue position (from 1), 0 for none
  std::array<bool, 2> parallel{};         // whether the bridge with each partner is parallel
  double phi = 360.0, psi = 360.0;        // 360 where undefined
};

// One list per file, a residue per residue of the file in order (chain-break
// marks left out). Each file is handed to mkdssp as a copy with a HEADER line
// and blank chain ids made "A", as it requires; up to 8 run at once. The
// polyproline letter P, which the 1983 definition does not have, reads as
// '-'. Raises std::runtime_error when mkdssp is missing or fails.
std::vector<std::vector<ReferenceResidue>> run_mkdssp(const std::vector<std::filesystem::path>& files,
                                                      const std::filesystem::path& work_dir);

}  // namespace test_support
