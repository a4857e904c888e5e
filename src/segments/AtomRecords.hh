#pragma once

#include <cstddef>
#include <string>

#include "core/conformation/Residue.hh"

// PDB-style atom records of template fragments, in the columns of the PDB
// ATOM record: serial 7-11, atom name 13-16, residue name 18-20, chain 22,
// residue number 23-26, x, y, z 31-54, occupancy 55-60 and temperature
// factor 61-66 (both 1.00); nothing after column 66.

// The chain letter of a chain number: chain 0 is a blank, chains 1 to 26 are
// 'A' to 'Z', chains 27 to 36 are '1' to '9' and '0'. A chain beyond them
// gets '?', which names no chain of the table.
char chain_letter(std::size_t chain);

// The record of atom `atom` (from 1) of residue, with its serial number, the
// residue's chain letter and its number in the pose. The atom name fills
// columns 13-16 as PDB files place it (a name of four characters fills them,
// a shorter one starts in column 14 unless its element has two letters).
// Raises std::runtime_error for an atom name longer than four characters.
std::string atom_record(std::size_t serial, const core::conformation::Residue& residue, std::size_t atom);
