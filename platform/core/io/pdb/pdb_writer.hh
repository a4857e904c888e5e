#pragma once

#include <cstddef>
#include <string>

#include "core/pose/Pose.hh"

namespace core::io::pdb {

// The pose as PDB text in the fixed 80-column layout: one ATOM record per
// atom (element in columns 77-78), a TER record after each chain, and END.
// Raises std::runtime_error when a value does not fit its columns.
std::string pdb_text(const pose::Pose& pose);
// The text of the window of residues first..last (from 1, inclusive; none
// when last < first) that pose_from_pose cuts from pose: the same records as
// pdb_text of that window, without making it. Raises std::out_of_range for
// residues outside the pose.
std::string pdb_text(const pose::Pose& pose, std::size_t first, std::size_t last);

// Raises std::runtime_error naming the first residue whose values pdb_text
// cannot write in a valid PDB record: a chain id longer than one character,
// a residue number outside -999..9999, an atom name longer than four
// characters, a coordinate, occupancy or B-factor that does not fit its
// columns or is not a finite number.
void check_writable(const pose::Pose& pose);

}  // namespace core::io::pdb
