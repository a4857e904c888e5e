#pragma once

#include <cstddef>

#include "core/pose/Pose.hh"

namespace core::scoring {

// True when atom j of residue i of pose is the CA atom of a protein residue.
// Called for every atom of every window, hence inline, and two characters
// compared rather than strings.
inline bool is_protein_CA(const pose::Pose& pose, const pose::Pose&, std::size_t i, std::size_t j) {
  if (i == 0 || i > pose.total_residue()) return false;
  const auto& residue = pose.residue(i);
  if (!residue.is_protein() || j < 1 || j > residue.natoms()) return false;
  const std::string& name = residue.atom_name(j);
  return name.size() == 2 && name[0] == 'C' && name[1] == 'A';
}

// Calls visit(position) for the CA atom of every protein residue of pose
// from residue first to residue last (all of them without a range), in
// residue order.
template <class Visit>
void for_each_protein_CA(const pose::Pose& pose, std::size_t first, std::size_t last, Visit visit) {
  for (std::size_t i = first; i <= last; ++i) {
    const auto& residue = pose.residue(i);
    for (std::size_t j = 1; j <= residue.natoms(); ++j)
      if (is_protein_CA(pose, pose, i, j)) visit(residue.xyz(j));
  }
}
template <class Visit>
void for_each_protein_CA(const pose::Pose& pose, Visit visit) {
  for_each_protein_CA(pose, 1, pose.total_residue(), visit);
}

// CA-RMSD in Ångström after optimal superposition (proper rotations only),
// over all residues or over residues start..end (from 1, inclusive) of both.
// Raises std::invalid_argument when the two poses have different numbers of
// CA atoms there or none, std::out_of_range when the range does not fit.
double CA_rmsd(const pose::Pose& a, const pose::Pose& b);
double CA_rmsd(const pose::Pose& a, const pose::Pose& b, std::size_t start, std::size_t end);

}  // namespace core::scoring
