#pragma once

#include "numeric/xyzVector.hh"

namespace numeric {

// Angle a-b-c at b, in degrees in [0, 180].
double angle_degrees(const xyzVector& a, const xyzVector& b, const xyzVector& c);

// Dihedral angle a-b-c-d in degrees in (-180, 180]: positive when, looking
// along b->c, the bond b-a turns clockwise onto the bond c-d (IUPAC sign).
double dihedral_degrees(const xyzVector& a, const xyzVector& b, const xyzVector& c, const xyzVector& d);

// The point d placed from a, b, c so that |c-d| = bond, the angle b-c-d =
// angle and the dihedral a-b-c-d = dihedral (angles in degrees).
xyzVector place_atom(const xyzVector& a, const xyzVector& b, const xyzVector& c, double bond, double angle,
                     double dihedral);

// A rotation by an angle about the line through a point along a direction,
// turning clockwise when seen along the direction (so a dihedral about
// that line grows by the angle for points that turn).
class AxisRotation {
public:
  AxisRotation(const xyzVector& point, const xyzVector& direction, double degrees);
  xyzVector operator()(const xyzVector& p) const;

private:
  xyzVector point_;
  double m_[3][3];
};

}  // namespace numeric
