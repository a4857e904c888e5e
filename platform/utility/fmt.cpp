/*
 * Formats one number by handing it to Fields::fixed on a fresh string.
 */
#include "utility/fmt.hh"

#include <stdexcept>

namespace utility::fmt {

std::string F(int width, int decimals, double value) {
  // A negative width would turn huge in the cast to size_t; fixed's buffer is sized for 60
  // decimals.
  if (width < 0 || decimals < 0 || decimals > 60)
    throw std::invalid_argument("fmt::F with width " + std::to_string(width) + " and " + std::to_string(decimals) +
                                " decimals");
  std::string text;
  Fields(text).fixed(value, decimals, static_cast<std::size_t>(width));
  return text;
}

}  // namespace utility::fmt
