/*
 * Provides the vector arithmetic the geometry code is built on. Operators return new vectors and
 * leave their operands unchanged, and lengths, unit vectors and distances all derive from the dot
 * product.
 */
#pragma once

#include <cmath>

namespace numeric {

// A point or vector in Cartesian space, in Ångström.
class xyzVector {
public:
  xyzVector() = default;
  xyzVector(double x, double y, double z) : x_(x), y_(y), z_(z) {}

  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }

  // Compares components exactly, without a tolerance, so rounding differences make two points
  // unequal.
  bool operator==(const xyzVector&) const = default;

  xyzVector operator+(const xyzVector& other) const { return {x_ + other.x_, y_ + other.y_, z_ + other.z_}; }
  xyzVector operator-(const xyzVector& other) const { return {x_ - other.x_, y_ - other.y_, z_ - other.z_}; }
  xyzVector operator*(double factor) const { return {x_ * factor, y_ * factor, z_ * factor}; }
  xyzVector operator/(double divisor) const { return {x_ / divisor, y_ / divisor, z_ / divisor}; }

  double dot(const xyzVector& other) const { return x_ * other.x_ + y_ * other.y_ + z_ * other.z_; }
  // Operand order sets the sign: x cross y gives (0, 0, 1), y cross x gives (0, 0, -1).
  xyzVector cross(const xyzVector& other) const {
    return {y_ * other.z_ - z_ * other.y_, z_ * other.x_ - x_ * other.z_, x_ * other.y_ - y_ * other.x_};
  }
  double length() const { return std::sqrt(dot(*this)); }
  // Needs a non-zero vector, since the length is the divisor.
  xyzVector normalized() const { return *this / length(); }

private:
  double x_ = 0.0;
  double y_ = 0.0;
  double z_ = 0.0;
};

inline double distance(const xyzVector& a, const xyzVector& b) { return (a - b).length(); }

}  // namespace numeric
