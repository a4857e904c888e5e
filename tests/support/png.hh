#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

// The pixels of an 8-bit RGB or RGBA PNG file (not interlaced), as RGB,
// row by row. Raises std::runtime_error for anything else.
struct Picture {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::array<std::uint8_t, 3>> pixels;
};
Picture read_png(const std::filesystem::path& path);

}  // namespace test_support
