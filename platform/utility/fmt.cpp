#include "utility/fmt.hh"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace utility::fmt {

namespace {

using Wide = unsigned __int128;

// Two decimal digits of every number below 100.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of value, written backwards so that they end at end; returns
// their first character.
char* digits_before(char* end, std::uint64_t value) {
  while (value >= 100) {
    const std::uint64_t pair = value % 100;
    value /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * pair, 2);
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

constexpr std::uint64_t ten_to_19 = 10'000'000'000'000'000'000ULL;

// The digits of value, at least count of them (zeros first), backwards to end.
char* wide_digits_before(char* end, Wide value, int count) {
  char* first = end;
  while (value >= ten_to_19) {
    const auto low = static_cast<std::uint64_t>(value % ten_to_19);
    value /= ten_to_19;
    char* start = digits_before(first, low);
    while (first - start < 19) *--start = '0';
    first = start;
  }
  first = digits_before(first, static_cast<std::uint64_t>(value));
  while (end - first < count) *--first = '0';
  return first;
}

// The largest number of decimals, and the magnitude below which values go,
// that the exact conversion takes: a 53-bit significand times 10^20 and the
// scaled value's digits fit 128 bits.
constexpr int most_exact_decimals = 20;
constexpr double exact_below = 0x1p52;

constexpr std::array<Wide, most_exact_decimals + 1> powers_of_ten = [] {
  std::array<Wide, most_exact_decimals + 1> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = 10 * powers[k - 1];
  return powers;
}();

}  // namespace

char* write_unsigned(char* out, std::uint64_t value) {
  char digits[20];
  char* first = digits_before(digits + sizeof digits, value);
  const auto count = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, count);
  return out + count;
}

char* write_fixed(char* out, double value, int decimals) {
  const double magnitude = value < 0 ? -value : value;
  if (!(magnitude < exact_below) || decimals > most_exact_decimals || decimals < 0)
    return std::to_chars(out, out + fixed_room, value, std::chars_format::fixed, decimals).ptr;

  // value = significand * 2^-shift with shift > 0, as |value| < 2^52; the
  // digits are round(significand * 10^decimals / 2^shift), ties to even.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand = biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = biased_exponent == 0 ? 1074 : 1075 - biased_exponent;
  const Wide scaled = Wide{significand} * powers_of_ten[static_cast<std::size_t>(decimals)];
  Wide digits = 0;
  if (shift < 128) {
    digits = scaled >> shift;
    const Wide rest = scaled - (digits << shift);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
  }

  if (bits >> 63) *out++ = '-';
  char text[48];
  char* const end = text + sizeof text;
  const char* first = wide_digits_before(end, digits, decimals + 1);
  const auto integer_digits = static_cast<std::size_t>(end - first) - static_cast<std::size_t>(decimals);
  std::memcpy(out, first, integer_digits);
  out += integer_digits;
  if (decimals == 0) return out;
  *out++ = '.';
  std::memcpy(out, first + integer_digits, static_cast<std::size_t>(decimals));
  return out + decimals;
}

std::string F(int width, int decimals, double value) {
  if (width < 0 || decimals < 0 || decimals > 60)
    throw std::invalid_argument("fmt::F with width " + std::to_string(width) + " and " + std::to_string(decimals) +
                                " decimals");
  std::string text;
  Fields(text).fixed(value, decimals, static_cast<std::size_t>(width));
  return text;
}

}  // namespace utility::fmt
