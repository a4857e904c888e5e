#pragma once

#include <string>

namespace utility::fmt {

// value in fixed-point notation with the given number of decimals,
// right-aligned in width characters (wider when the number needs more), as
// printf's "%*.*f" writes it.
std::string F(int width, int decimals, double value);

}  // namespace utility::fmt
