#pragma once

namespace numeric {

// A point or vector in Cartesian space, in Ångström.
class xyzVector {
public:
  xyzVector() = default;
  xyzVector(double x, double y, double z) : x_(x), y_(y), z_(z) {}

  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }

  bool operator==(const xyzVector&) const = default;

private:
  double x_ = 0.0;
  double y_ = 0.0;
  double z_ = 0.0;
};

}  // namespace numeric
