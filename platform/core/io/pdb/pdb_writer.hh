#pragma once

#include <string>

#include "core/pose/Pose.hh"

namespace core::io::pdb {

// The pose as PDB text in the fixed 80-column layout: one ATOM record per
// atom (element in columns 77-78), a TER record after each chain, and END.
// Raises std::runtime_error when a value does not fit its columns.
std::string pdb_text(const pose::Pose& pose);

// Raises std::runtime_error naming the first residue whose values pdb_text
// cannot write in a valid PDB record: a chain id longer than one character,
// a residue number outside -999..9999, an atom name longer than four
// characters, a coordinate, occupancy or B-factor that does not fit its
// columns or is not a finite number.
void check_writable(const pose::Pose& pose);

}  // namespace core::io::pdb
