#include "core/scoring/rms_util.hh"

namespace core::scoring {

bool is_protein_CA(const pose::Pose& pose, const pose::Pose&, std::size_t i, std::size_t j) {
  if (i == 0 || i > pose.total_residue()) return false;
  const auto& residue = pose.residue(i);
  return residue.is_protein() && j >= 1 && j <= residue.natoms() && residue.atom_name(j) == "CA";
}

}  // namespace core::scoring
