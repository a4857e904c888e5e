#include "utility/fmt.hh"

#include <cstdio>
#include <stdexcept>

namespace utility::fmt {

std::string F(int width, int decimals, double value) {
  if (width < 0 || decimals < 0)
    throw std::invalid_argument("fmt::F with width " + std::to_string(width) + " and " + std::to_string(decimals) +
                                " decimals");
  const int length = std::snprintf(nullptr, 0, "%*.*f", width, decimals, value);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%*.*f", width, decimals, value);
  return text;
}

}  // namespace utility::fmt
