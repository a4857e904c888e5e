#pragma once

#include <string>

#include "core/pose/Pose.hh"

namespace core::io::pdb {

// The pose as PDB text in the fixed 80-column layout: one ATOM record per
// atom (element in columns 77-78), a TER record after each chain, and END.
// Raises std::runtime_error when a value does not fit its columns.
std::string pdb_text(const pose::Pose& pose);

}  // namespace core::io::pdb
