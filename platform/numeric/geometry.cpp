/*
 * Measures angles and dihedrals, places an atom from internal coordinates and rotates points about
 * an axis. Callers pass and receive degrees; radians appear only around the trigonometric calls.
 */
#include "numeric/geometry.hh"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace numeric {

namespace {

constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
constexpr double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

double angle_degrees(const xyzVector& a, const xyzVector& b, const xyzVector& c) {
  const xyzVector u = a - b;
  const xyzVector v = c - b;
  // atan2 of the cross and dot products stays exact near 0 and 180 degrees.
  return degrees(std::atan2(u.cross(v).length(), u.dot(v)));
}

double dihedral_degrees(const xyzVector& a, const xyzVector& b, const xyzVector& c, const xyzVector& d) {
  const xyzVector b1 = b - a;
  const xyzVector b2 = c - b;
  const xyzVector b3 = d - c;
  const xyzVector n1 = b1.cross(b2);
  const xyzVector n2 = b2.cross(b3);
  // The length of b2 brings the sine term to the same scale as the cosine term n1.dot(n2), so
  // neither normal needs normalising.
  const double angle = degrees(std::atan2(b2.length() * b1.dot(n2), n1.dot(n2)));
  // atan2 can return -180 for a flat trans arrangement, which is folded onto 180 to keep the range
  // half open.
  return angle <= -180.0 ? 180.0 : angle;
}

// Builds an orthonormal frame at c, so a, b and c must not lie on one line, where the normal would
// have no direction.
xyzVector place_atom(const xyzVector& a, const xyzVector& b, const xyzVector& c, double bond, double angle,
                     double dihedral) {
  const xyzVector bc = (c - b).normalized();
  const xyzVector normal = (b - a).cross(bc).normalized();
  // Points to the side of the axis on which a lies, so a dihedral of 0 puts the new atom on that
  // side.
  const xyzVector in_plane = normal.cross(bc);
  const double theta = radians(angle);
  const double phi = radians(dihedral);
  // The angle is measured back towards b, hence the minus: at 180 degrees the atom continues
  // straight past c.
  const double along = -bond * std::cos(theta);
  const double across = bond * std::sin(theta) * std::cos(phi);
  const double out = bond * std::sin(theta) * std::sin(phi);
  return c + bc * along + in_plane * across + normal * out;
}

// The matrix is computed once and reused for each point; the direction may have any non-zero
// length.
AxisRotation::AxisRotation(const xyzVector& point, const xyzVector& direction, double angle) : point_(point) {
  const xyzVector u = direction.normalized();
  const double c = std::cos(radians(angle));
  const double s = std::sin(radians(angle));
  const double t = 1.0 - c;
  const double x = u.x(), y = u.y(), z = u.z();
  const double m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                          {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                          {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  std::copy(&m[0][0], &m[0][0] + 9, &m_[0][0]);
}

xyzVector AxisRotation::operator()(const xyzVector& p) const {
  // Rotation acts about the origin, so the axis point is subtracted first and added back
  // afterwards.
  const xyzVector r = p - point_;
  return point_ + xyzVector(m_[0][0] * r.x() + m_[0][1] * r.y() + m_[0][2] * r.z(),
                            m_[1][0] * r.x() + m_[1][1] * r.y() + m_[1][2] * r.z(),
                            m_[2][0] * r.x() + m_[2][1] * r.y() + m_[2][2] * r.z());
}

}  // namespace numeric
