#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace utility::fmt {

// value in fixed-point notation with the given number of decimals,
// right-aligned in width characters (wider when the number needs more), as
// printf's "%*.*f" writes it.
std::string F(int width, int decimals, double value);

// Room that write_fixed needs: the largest double in fixed notation with 60
// decimals, its sign and point.
inline constexpr std::size_t fixed_room = 380;

namespace detail {

// Two decimal digits of every number below 100.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of value written backwards so that they end before end, at
// least count of them (zeros first); returns their first character.
inline char* digits_before(char* end, std::uint64_t value, int count = 1) {
  char* first = end;
  while (value >= 100) {
    first -= 2;
    std::memcpy(first, digit_pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    first -= 2;
    std::memcpy(first, digit_pairs + 2 * value, 2);
  } else {
    *--first = static_cast<char>('0' + value);
  }
  while (end - first < count) *--first = '0';
  return first;
}

// digits / 10^decimals in fixed notation, backwards to end.
template <int decimals>
char* fixed_digits_before(char* end, std::uint64_t digits) {
  if constexpr (decimals == 0) {
    return digits_before(end, digits);
  } else {
    constexpr std::uint64_t scale = decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    char* first = digits_before(end, digits % scale, decimals);
    *--first = '.';
    return digits_before(first, digits / scale);
  }
}

// write_fixed_before for the values the nearest product does not tell.
char* exact_fixed_before(char* end, double value, int decimals);

}  // namespace detail

// Writes value in fixed-point notation with decimals (0 to 60) digits after
// the point, as printf's "%.*f" writes it in the C locale: the exact binary
// value rounded to the nearest, ties to even, "-" before negative values
// (negative zero too), "inf" and "nan" for the others. out has room for
// fixed_room characters; returns the end of what was written.
char* write_fixed(char* out, double value, int decimals);

// The same written so that it ends just before end, with room for
// fixed_room characters before it; returns its first character. Most values
// (coordinates read from files among them) lie far from a tie at 3 decimals
// or fewer: their product with 10^decimals, rounded once, tells their
// digits. Below 2^31 the product errs by at most 2^-23, so a rounded product
// farther than 0.5 - 2^-20 from a tie rounds the exact one the same way.
template <int decimals>
char* write_fixed_before(char* end, double value) {
  static_assert(decimals >= 0 && decimals <= 3);
  constexpr double scale = decimals == 0 ? 1 : decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
  const double magnitude = value < 0 ? -value : value;
  if (magnitude < 0x1p31 / 1000) {
    const double scaled = magnitude * scale;
    const auto nearest = static_cast<std::uint64_t>(scaled + 0.5);
    const double off = scaled - static_cast<double>(nearest);
    if (off < 0.5 - 0x1p-20 && off > -0.5 + 0x1p-20) {
      char* first = detail::fixed_digits_before<decimals>(end, nearest);
      if (std::signbit(value)) *--first = '-';
      return first;
    }
  }
  return detail::exact_fixed_before(end, value, decimals);
}
char* write_fixed_before(char* end, double value, int decimals);

// Writes the decimal digits of value, "-" first when negative, to out, which
// has room for 21 characters; returns the end of what was written.
char* write_unsigned(char* out, std::uint64_t value);
template <class Integer>
char* write_integer(char* out, Integer value) {
  if constexpr (std::is_signed_v<Integer>) {
    if (value < 0) {
      *out++ = '-';
      return write_unsigned(out, 0 - static_cast<std::uint64_t>(value));
    }
  }
  return write_unsigned(out, static_cast<std::uint64_t>(value));
}
// The same written so that it ends just before end, with room for 21
// characters before it; returns its first character.
inline char* write_unsigned_before(char* end, std::uint64_t value) { return detail::digits_before(end, value); }
template <class Integer>
char* write_integer_before(char* end, Integer value) {
  if constexpr (std::is_signed_v<Integer>) {
    if (value < 0) {
      char* first = write_unsigned_before(end, 0 - static_cast<std::uint64_t>(value));
      *--first = '-';
      return first;
    }
  }
  return write_unsigned_before(end, static_cast<std::uint64_t>(value));
}

// Text built field by field onto a text the caller owns, each number as
// printf writes it ("%5d", "%8.3f") or a stream does with std::setw and
// std::fixed, at a fraction of their cost. Fields are padded with the fill
// character; a value wider than its field takes the room it needs.
class Fields {
public:
  explicit Fields(std::string& text, char fill = ' ') : text_(text), fill_(fill) {}

  Fields& text(std::string_view value) {
    text_.append(value);
    return *this;
  }
  Fields& right(std::string_view value, std::size_t width) {
    if (value.size() < width) text_.append(width - value.size(), fill_);
    text_.append(value);
    return *this;
  }
  Fields& left(std::string_view value, std::size_t width) {
    text_.append(value);
    if (value.size() < width) text_.append(width - value.size(), fill_);
    return *this;
  }
  template <class Integer>
  Fields& integer(Integer value, std::size_t width = 0) {
    char digits[24];
    const char* end = write_integer(digits, value);
    return right({digits, static_cast<std::size_t>(end - digits)}, width);
  }
  Fields& fixed(double value, int decimals, std::size_t width) {
    char digits[fixed_room];
    const char* end = write_fixed(digits, value, decimals);
    return right({digits, static_cast<std::size_t>(end - digits)}, width);
  }

  std::size_t size() const { return text_.size(); }

private:
  std::string& text_;
  char fill_;
};

}  // namespace utility::fmt
