/*
 * Copies CA coordinates out of a pose into a flat array with a flag per residue, from which
 * windows are checked and cut; residue numbers count from 1, the arrays from 0.
 */
#include "assessment/CaTrace.hh"

#include "core/scoring/rms_util.hh"
#include "kernels/Centring.hh"

CaTrace::CaTrace(const core::pose::Pose& pose) : xyz_(3 * pose.total_residue(), 0.0f), has_ca_(pose.total_residue()) {
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    for (std::size_t j = 1; j <= residue.natoms(); ++j) {
      if (!core::scoring::is_protein_CA(pose, pose, i, j)) continue;
      const auto& p = residue.xyz(j);
      xyz_[3 * (i - 1)] = static_cast<float>(p.x());
      xyz_[3 * (i - 1) + 1] = static_cast<float>(p.y());
      xyz_[3 * (i - 1) + 2] = static_cast<float>(p.z());
      has_ca_[i - 1] = true;
      break;
    }
  }
}

bool CaTrace::complete(std::size_t first, std::size_t length) const {
  // Zero is tested first, since first - 1 would wrap. Of 10 residues, 8 with length 3 fits (7 + 3
  // = 10), 9 with length 3 does not.
  if (first == 0 || first - 1 + length > size()) return false;
  for (std::size_t i = first - 1; i < first - 1 + length; ++i)
    if (!has_ca_[i]) return false;
  return true;
}

std::vector<float> CaTrace::window(std::size_t first, std::size_t length) const {
  // No range is checked here. Residues 8 to 10 are floats 21 to 29, and centring changes this copy
  // alone.
  std::vector<float> xyz(xyz_.begin() + static_cast<std::ptrdiff_t>(3 * (first - 1)),
                         xyz_.begin() + static_cast<std::ptrdiff_t>(3 * (first - 1 + length)));
  centre_on_centroid(xyz.data(), length);
  return xyz;
}
