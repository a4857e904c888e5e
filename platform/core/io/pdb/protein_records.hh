#pragma once

// The protein residues of a structure file as the structure-file library
// reads them, before they become a pose. This header and the unit that
// implements it (gemmi_reader.cpp) are kept to C++17, since the library's
// headers do not compile as C++20 with every compiler the project is built
// with (clang, for the fuzz targets).

#include <cstddef>
#include <string>
#include <vector>

#include "core/chemical/amino_acids.hh"

namespace core::io::pdb {

struct AtomRecord {
  std::string name;
  std::string element;  // upper case; empty when unknown
  double x, y, z;
  double occupancy;
  double b_factor;
};

struct ResidueRecord {
  chemical::AminoAcid amino_acid;
  std::string chain_id;
  int number;
  char insertion_code;
  bool starts_chain;
  std::size_t atom_count;  // its atoms follow those of the residues before it
};

struct ProteinRecords {
  std::vector<ResidueRecord> residues;
  std::vector<AtomRecord> atoms;
};

enum class TextFormat { pdb, mmcif, other };

// The format of a structure text, told from its content.
TextFormat text_format(const std::string& content);

// The protein residues of the first model of a PDB or mmCIF text, selected as
// read_structure (structure_reader.hh) describes. Raises std::runtime_error
// "<path>: <reason>" when the text is not a structure file; holds no residue
// when the model has no protein residue.
ProteinRecords protein_records(const std::string& path, const std::string& content, TextFormat format);

}  // namespace core::io::pdb
