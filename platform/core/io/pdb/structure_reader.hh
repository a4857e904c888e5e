#pragma once

#include <string>

#include "core/pose/Pose.hh"

namespace core::io::pdb {

// The protein residues of the first model of a PDB or mmCIF file, gzipped or
// not (the format is told from the content). Modified amino acids become
// their parent type; of alternate locations the first one is kept; waters,
// ligands and other non-amino-acid residues are dropped. What columns 73-80
// of PDB atom records hold besides a segment id and an element (old line
// numbers, text that is no charge) is ignored; a coordinate of the first
// model that is not a number ("********", "nan") is an error naming its
// line. Raises
// std::runtime_error "<path>: <reason>" when the file cannot be read, is not
// a structure file or holds no protein residue.
pose::Pose read_structure(const std::string& path);

}  // namespace core::io::pdb
