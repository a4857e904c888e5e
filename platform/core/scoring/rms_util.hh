#pragma once

#include <cstddef>

#include "core/pose/Pose.hh"

namespace core::scoring {

// True when atom j of residue i of pose is the CA atom of a protein residue.
bool is_protein_CA(const pose::Pose& pose, const pose::Pose& other, std::size_t i, std::size_t j);

// CA-RMSD in Ångström after optimal superposition (proper rotations only),
// over all residues or over residues start..end (from 1, inclusive) of both.
// Raises std::invalid_argument when the two poses have different numbers of
// CA atoms there or none, std::out_of_range when the range does not fit.
double CA_rmsd(const pose::Pose& a, const pose::Pose& b);
double CA_rmsd(const pose::Pose& a, const pose::Pose& b, std::size_t start, std::size_t end);

}  // namespace core::scoring
