/*
 * Prints numbers as decimal text, exactly rounded. F goes through Fields and write_fixed to
 * write_fixed_before, which picks a template for 0 to 3 decimals; that template settles clear
 * cases with one multiplication and leaves near ties and large values to exact_fixed_before. There
 * the double is taken apart and rounded in integer arithmetic, or handed to std::to_chars when it
 * is out of range for that. Digits are produced from the last to the first, so the inner functions
 * take an end and return a start.
 */
#include "utility/fmt.hh"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace utility::fmt {

namespace {

using Wide = unsigned __int128;

using detail::digits_before;
using detail::fixed_digits_before;

// The largest power of ten that fits 64 bits, so a remainder by it can go to the 64-bit
// digits_before.
constexpr std::uint64_t ten_to_19 = 10'000'000'000'000'000'000ULL;

char* wide_digits_before(char* end, Wide value, int count) {
  char* first = end;
  while (value >= ten_to_19) {
    // Lower groups are padded to 19 digits because more digits precede them: 10^19 + 5 writes
    // eighteen zeros and a 5, then the 1.
    first = digits_before(first, static_cast<std::uint64_t>(value % ten_to_19), 19);
    value /= ten_to_19;
  }
  return digits_before(first, static_cast<std::uint64_t>(value), count - static_cast<int>(end - first));
}

// The largest number of decimals, and the magnitude below which values go,
// that the exact conversion takes: a 53-bit significand times 10^20 and the
// scaled value's digits fit 128 bits, times 10^3 fit 64 bits.
constexpr int most_exact_decimals = 20;
constexpr int most_narrow_decimals = 3;
constexpr double exact_below = 0x1p52;

constexpr std::uint64_t narrow_powers_of_ten[most_narrow_decimals + 1] = {1, 10, 100, 1000};

constexpr std::array<Wide, most_exact_decimals + 1> powers_of_ten = [] {
  std::array<Wide, most_exact_decimals + 1> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = 10 * powers[k - 1];
  return powers;
}();

// round(scaled / 2^shift), ties to even.
template <class Unsigned>
Unsigned rounded_shift(Unsigned scaled, int shift) {
  constexpr int bits = 8 * sizeof(Unsigned);
  // Tiny values reach shifts up to 1074, and shifting by the type's width or more is undefined.
  if (shift >= bits) return 0;  // scaled < 2^(bits - 1): below one half
  const Unsigned digits = scaled >> shift;
  const Unsigned rest = scaled - (digits << shift);
  // Needs a shift of at least 1, which magnitudes below 2^52 give.
  const Unsigned half = Unsigned{1} << (shift - 1);
  // 0.125 with 2 decimals scales to 12.5: the rest equals half and 12 is even, so it stays 12 and
  // prints 0.12. 0.375 gives 37.5, and the odd 37 goes up to 38.
  return rest > half || (rest == half && (digits & 1) != 0) ? digits + 1 : digits;
}

// write.template operator()<decimals>() for decimals from 0 to 3: the
// number of decimals known at compile time, so that it divides by constants.
template <class Write>
char* with_narrow_decimals(int decimals, Write write) {
  // The default case stands for 3: the callers have already ruled out other numbers.
  switch (decimals) {
    case 0:
      return write.template operator()<0>();
    case 1:
      return write.template operator()<1>();
    case 2:
      return write.template operator()<2>();
    default:
      return write.template operator()<3>();
  }
}

char* narrow_fixed_before(char* end, std::uint64_t digits, int decimals) {
  return with_narrow_decimals(decimals, [&]<int d>() { return fixed_digits_before<d>(end, digits); });
}

char* wide_fixed_before(char* end, Wide digits, int decimals) {
  if (decimals == 0) return wide_digits_before(end, digits, 1);
  const Wide scale = powers_of_ten[static_cast<std::size_t>(decimals)];
  // The fraction is padded to its full width: 10005 with 4 decimals writes 0005, the point, then
  // 1.
  char* first = wide_digits_before(end, digits % scale, decimals);
  *--first = '.';
  return wide_digits_before(first, digits / scale, 1);
}

}  // namespace

char* write_unsigned(char* out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits. The length is known only after the digits are made, so
  // they are built here and then copied to out.
  char digits[20];
  const char* first = digits_before(digits + sizeof digits, value);
  const auto count = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, count);
  return out + count;
}

char* write_fixed_before(char* end, double value, int decimals) {
  if (decimals < 0 || decimals > most_narrow_decimals) return detail::exact_fixed_before(end, value, decimals);
  return with_narrow_decimals(decimals, [&]<int d>() { return write_fixed_before<d>(end, value); });
}

char* detail::exact_fixed_before(char* end, double value, int decimals) {
  const double magnitude = value < 0 ? -value : value;
  // Written as a negation so that NaN takes this branch too, along with infinities and large
  // magnitudes.
  if (!(magnitude < exact_below) || decimals > most_exact_decimals || decimals < 0) {
    char text[fixed_room];
    const char* stop = std::to_chars(text, text + fixed_room, value, std::chars_format::fixed, decimals).ptr;
    const auto count = static_cast<std::size_t>(stop - text);
    std::memcpy(end - count, text, count);
    return end - count;
  }
  // value = significand * 2^-shift with shift > 0, as |value| < 2^52; the
  // digits are round(significand * 10^decimals / 2^shift), ties to even.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // Zero and subnormals have a biased exponent of 0 and no implicit leading bit; their scale is
  // that of biased exponent 1, hence the fixed shift of 1074. For 1.5 the biased exponent is 1023
  // and the shift 52.
  const std::uint64_t significand = biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = biased_exponent == 0 ? 1074 : 1075 - biased_exponent;
  char* first =
      decimals <= most_narrow_decimals
          ? narrow_fixed_before(end, rounded_shift(significand * narrow_powers_of_ten[decimals], shift), decimals)
          : wide_fixed_before(
                end, rounded_shift(Wide{significand} * powers_of_ten[static_cast<std::size_t>(decimals)], shift),
                decimals);
  // The sign comes from the bit, not from a comparison, so negative zero and negative values that
  // round to zero keep it: -0.0001 with 3 decimals prints -0.000.
  if (bits >> 63) *--first = '-';
  return first;
}

char* write_fixed(char* out, double value, int decimals) {
  char text[fixed_room];
  const char* first = write_fixed_before(text + fixed_room, value, decimals);
  const auto count = static_cast<std::size_t>(text + fixed_room - first);
  std::memcpy(out, first, count);
  return out + count;
}

std::string F(int width, int decimals, double value) {
  // 60 decimals is what fixed_room allows for, and a negative width would become a huge one in the
  // cast to std::size_t.
  if (width < 0 || decimals < 0 || decimals > 60)
    throw std::invalid_argument("fmt::F with width " + std::to_string(width) + " and " + std::to_string(decimals) +
                                " decimals");
  std::string text;
  Fields(text).fixed(value, decimals, static_cast<std::size_t>(width));
  return text;
}

}  // namespace utility::fmt
