#pragma once

#include <optional>
#include <string_view>

namespace core::chemical {

// The standard amino acid a residue name stands for: itself for the twenty
// standard ones, the parent for common modified ones (MSE gives MET).
struct AminoAcid {
  std::string_view name3;
  char name1;
};

// Empty for names that are not amino acids (waters, ligands, nucleotides).
std::optional<AminoAcid> amino_acid_for(std::string_view residue_name);

// The standard amino acid of a one-letter code (upper case); empty for any
// other character.
std::optional<AminoAcid> amino_acid_for_code(char code);

// Backbone atom names; every other heavy atom of an amino acid is side chain.
bool is_backbone_atom(std::string_view atom_name);

}  // namespace core::chemical
