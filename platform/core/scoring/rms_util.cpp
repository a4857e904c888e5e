/*
 * Computes the CA-RMSD of two poses by pairing their CA atoms in residue order. Positions are
 * gathered, moved so that each set has its centroid at the origin, and laid out as coordinate rows
 * for the superposition kernel. The ranged form cuts both poses down to the range and hands them
 * to the whole-pose form, which then does its own count checks.
 */
#include "core/scoring/rms_util.hh"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/Centring.hh"
#include "kernels/qcprot.hh"
#include "kernels/rmsd.hh"

namespace core::scoring {

namespace {

// MatDestroy takes the address of the row pointer, so the by-value parameter serves as the
// variable to point at.
struct CoordinateRowsRelease {
  void operator()(double** rows) const { MatDestroy(&rows); }
};
using CoordinateRows = std::unique_ptr<double*[], CoordinateRowsRelease>;

std::vector<numeric::xyzVector> ca_positions(const pose::Pose& pose) {
  std::vector<numeric::xyzVector> positions;
  for_each_protein_CA(pose, [&positions](const numeric::xyzVector& p) { positions.push_back(p); });
  return positions;
}

// Three rows x, y, z, translated so that the points' centroid is the origin.
CoordinateRows centred_rows(const std::vector<numeric::xyzVector>& positions) {
  std::vector<double> xyz;
  xyz.reserve(3 * positions.size());
  for (const auto& p : positions) xyz.insert(xyz.end(), {p.x(), p.y(), p.z()});
  centre_on_centroid(xyz.data(), positions.size());
  const int n = static_cast<int>(positions.size());
  CoordinateRows rows(MatInit(3, n));
  // The source is packed point by point as x, y, z, while the kernel takes one row per axis; y of
  // point 2 moves from xyz[7] to rows[1][2].
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) rows[c][k] = xyz[3 * static_cast<std::size_t>(k) + static_cast<std::size_t>(c)];
  return rows;
}

void check_range(const pose::Pose& pose, std::size_t start, std::size_t end) {
  if (start == 0 || end < start || end > pose.total_residue())
    throw std::out_of_range("CA_rmsd over residues " + std::to_string(start) + ".." + std::to_string(end) +
                            " of a pose of " + std::to_string(pose.total_residue()) + " residues");
}

}  // namespace

double CA_rmsd(const pose::Pose& a, const pose::Pose& b) {
  const auto first = ca_positions(a);
  const auto second = ca_positions(b);
  // Atoms are matched by position in the list, so unequal counts would leave some without a
  // partner.
  if (first.size() != second.size())
    throw std::invalid_argument("CA_rmsd of poses with " + std::to_string(first.size()) + " and " +
                                std::to_string(second.size()) + " CA atoms");
  if (first.empty()) throw std::invalid_argument("CA_rmsd of poses without CA atoms");
  const auto reference = centred_rows(first);
  const auto moving = centred_rows(second);
  double rotation[3][3];
  double rmsd = 0.0;
  calculate_rotation_rmsd(reference.get(), moving.get(), static_cast<int>(first.size()), rotation, &rmsd);
  return rmsd;
}

double CA_rmsd(const pose::Pose& a, const pose::Pose& b, std::size_t start, std::size_t end) {
  // Both ranges are checked before either sub-pose is built.
  check_range(a, start, end);
  check_range(b, start, end);
  return CA_rmsd(pose::Pose(a, start, end), pose::Pose(b, start, end));
}

}  // namespace core::scoring
