/*
 * Decodes a PNG file into RGB pixels using zlib only for the decompression. One pass over the
 * chunks takes the dimensions from the header and gathers the compressed data. The inflated bytes
 * are then unfiltered row by row, each row relying on the decoded one above it. Alpha values take
 * part in the unfiltering and are dropped only when pixels are stored.
 */
#include "support/png.hh"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/test_support.hh"

namespace test_support {

namespace {

std::uint32_t big_endian(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  // The cast stops bytes from 0x80 up being sign-extended where char is signed. The bytes 0, 0, 1,
  // 2 give 258.
  for (std::size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<std::uint8_t>(data.at(at + k));
  return value;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b is chosen.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

Picture read_png(const std::filesystem::path& path) {
  const std::string data = read_file(path);
  const auto fail = [&](const std::string& why) { return std::runtime_error(path.string() + ": " + why); };
  if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw fail("not a PNG file");

  Picture picture;
  std::size_t channels = 0;
  std::string compressed;
  for (std::size_t at = 8; at + 8 <= data.size();) {
    const std::uint32_t length = big_endian(data, at);
    const std::string type = data.substr(at + 4, 4);
    const std::string body = data.substr(at + 8, length);
    if (type == "IHDR") {
      picture.width = big_endian(body, 0);
      picture.height = big_endian(body, 4);
      const int depth = static_cast<std::uint8_t>(body.at(8)), colour = static_cast<std::uint8_t>(body.at(9));
      if (depth != 8 || (colour != 2 && colour != 6) || body.at(12) != 0) throw fail("not 8-bit RGB(A), or interlaced");
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // The chunks form a single zlib stream that may be split anywhere, so they are joined before
      // inflating.
      compressed += body;
    } else if (type == "IEND") {
      break;
    }
    // Besides its body a chunk has 4 bytes each of length, type and checksum. A 13-byte header
    // chunk moves at from 8 to 33.
    at += 12 + length;
  }
  // channels is set only by IHDR, so 0 means that none was met.
  if (channels == 0) throw fail("no header chunk");

  const std::size_t stride = picture.width * channels;
  // One filter byte precedes each row: 2 x 3 RGB pixels need 3 * (6 + 1) = 21 bytes.
  std::vector<std::uint8_t> raw(picture.height * (stride + 1));
  // Passes the capacity in and receives the number of bytes written.
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      size != raw.size())
    throw fail("image data do not inflate to the picture's size");

  // The row above the first counts as all zeros.
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  for (std::size_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* line = raw.data() + y * (stride + 1);
    const int filter = line[0];
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= channels ? row[x - channels] : 0, b = previous[x],
                c = x >= channels ? previous[x - channels] : 0;
      const int value = line[1 + x];
      switch (filter) {
        case 0:
          // The casts in these cases wrap modulo 256, as the filters require: 250 + 10 is stored
          // as 4.
          row[x] = static_cast<std::uint8_t>(value);
          break;
        case 1:
          row[x] = static_cast<std::uint8_t>(value + a);
          break;
        case 2:
          row[x] = static_cast<std::uint8_t>(value + b);
          break;
        case 3:
          // The sum is formed as int, so 200 and 100 average to 150 without wrapping first.
          row[x] = static_cast<std::uint8_t>(value + (a + b) / 2);
          break;
        case 4:
          row[x] = static_cast<std::uint8_t>(value + paeth(a, b, c));
          break;
        default:
          throw fail("unknown row filter " + std::to_string(filter));
      }
    }
    for (std::size_t x = 0; x < picture.width; ++x)
      picture.pixels.push_back({row[x * channels], row[x * channels + 1], row[x * channels + 2]});
    previous = row;
  }
  return picture;
}

}  // namespace test_support
