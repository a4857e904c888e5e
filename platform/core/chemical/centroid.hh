#pragma once

#include "core/conformation/Residue.hh"

namespace core::chemical {

// The centroid form of a residue: its N, CA, C and O, its CB (absent in
// glycine), and a side-chain centroid atom CEN at the mean of the side-chain
// heavy atoms, CB included. A residue without side-chain heavy atoms
// (glycine, or a backbone-only model) gets CEN on its CA; one without a CA
// either gets no CEN. A residue already in centroid form stays as it is. The
// centroid residue carries the secondary-structure letter of the original.
conformation::Residue centroid_residue(const conformation::Residue& residue);

}  // namespace core::chemical
