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

// The protein residues of one model of a structure file.
struct ModelRecords {
  int number;  // the file's model number; its place in the file (from 1) where that is no integer
  ProteinRecords records;
};

enum class TextFormat { pdb, mmcif, other };

// The format of a structure text, told from its content.
TextFormat text_format(const std::string& content);

// The protein residues of the first model (all_models false) or of every
// model, in file order, of a PDB or mmCIF text, selected as read_structure
// (structure_reader.hh) describes. A residue id that recurs in a chain after
// other residues (numbering that restarts or repeats) is a residue of its
// own, where the library would add its atoms to the earlier one. Raises
// utility::io::FileReadError when the text is not a structure file or a
// model read holds a coordinate that is not a finite number; a model without
// protein residues holds none.
std::vector<ModelRecords> protein_records(const std::string& path, const std::string& content, TextFormat format,
                                          bool all_models);

}  // namespace core::io::pdb
