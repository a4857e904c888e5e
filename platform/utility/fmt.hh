#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace utility::fmt {

// value in fixed-point notation with the given number of decimals,
// right-aligned in width characters (wider when the number needs more), as
// printf's "%*.*f" writes it.
std::string F(int width, int decimals, double value);

// Text built field by field onto a text the caller owns, each number as
// printf writes it ("%5d", "%8.3f") or a stream does with std::setw and
// std::fixed, at a fraction of their cost: integers and fixed notation go
// through std::to_chars, which rounds exactly as printf does. Fields are
// padded with the fill character; a value wider than its field takes the room
// it needs.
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
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return right({digits, static_cast<std::size_t>(end - digits)}, width);
  }
  // Room for the largest double in fixed notation with up to 60 decimals.
  Fields& fixed(double value, int decimals, std::size_t width) {
    char digits[380];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals).ptr;
    return right({digits, static_cast<std::size_t>(end - digits)}, width);
  }

  std::size_t size() const { return text_.size(); }

private:
  std::string& text_;
  char fill_;
};

}  // namespace utility::fmt
