#pragma once

#include <string>

namespace fuzz {

// A PDB model of residues alanines on chain A, numbered from 1, with the
// backbone atoms N, CA, C and O; the chain runs along x, its atoms moved by
// shift along y.
std::string backbone_model(int residues, double shift);

}  // namespace fuzz
