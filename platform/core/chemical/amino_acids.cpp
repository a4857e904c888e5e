/*
 * Maps residue names and one-letter codes to amino acids through one constant table. Modified
 * residues and protonation variants fold onto their parent, so MSE gives MET and 'M'. Both lookups
 * are case-sensitive and return an empty optional when nothing matches.
 */
#include "core/chemical/amino_acids.hh"

#include <algorithm>
#include <array>
#include <utility>

namespace core::chemical {

namespace {

struct NamedAminoAcid {
  std::string_view residue_name;
  AminoAcid amino_acid;
};

// Sorted by residue name for binary search.
constexpr std::array known = std::to_array<NamedAminoAcid>({
    {"ALA", {"ALA", 'A'}}, {"ALY", {"LYS", 'K'}}, {"ARG", {"ARG", 'R'}}, {"ASH", {"ASP", 'D'}}, {"ASN", {"ASN", 'N'}},
    {"ASP", {"ASP", 'D'}}, {"CME", {"CYS", 'C'}}, {"CSD", {"CYS", 'C'}}, {"CSO", {"CYS", 'C'}}, {"CSS", {"CYS", 'C'}},
    {"CYM", {"CYS", 'C'}}, {"CYS", {"CYS", 'C'}}, {"CYX", {"CYS", 'C'}}, {"GLH", {"GLU", 'E'}}, {"GLN", {"GLN", 'Q'}},
    {"GLU", {"GLU", 'E'}}, {"GLY", {"GLY", 'G'}}, {"HID", {"HIS", 'H'}}, {"HIE", {"HIS", 'H'}}, {"HIP", {"HIS", 'H'}},
    {"HIS", {"HIS", 'H'}}, {"HSD", {"HIS", 'H'}}, {"HSE", {"HIS", 'H'}}, {"HSP", {"HIS", 'H'}}, {"HYP", {"PRO", 'P'}},
    {"ILE", {"ILE", 'I'}}, {"KCX", {"LYS", 'K'}}, {"LEU", {"LEU", 'L'}}, {"LYN", {"LYS", 'K'}}, {"LYS", {"LYS", 'K'}},
    {"M3L", {"LYS", 'K'}}, {"MET", {"MET", 'M'}}, {"MLY", {"LYS", 'K'}}, {"MLZ", {"LYS", 'K'}}, {"MSE", {"MET", 'M'}},
    {"OCS", {"CYS", 'C'}}, {"PHE", {"PHE", 'F'}}, {"PRO", {"PRO", 'P'}}, {"PTR", {"TYR", 'Y'}}, {"SEP", {"SER", 'S'}},
    {"SER", {"SER", 'S'}}, {"THR", {"THR", 'T'}}, {"TPO", {"THR", 'T'}}, {"TRP", {"TRP", 'W'}}, {"TYR", {"TYR", 'Y'}},
    {"VAL", {"VAL", 'V'}},
});

// A row added out of order stops the build here; otherwise the binary search could miss names that
// are present.
static_assert(std::ranges::is_sorted(known, {}, &NamedAminoAcid::residue_name));

}  // namespace

std::optional<AminoAcid> amino_acid_for(std::string_view residue_name) {
  const auto found = std::ranges::lower_bound(known, residue_name, {}, &NamedAminoAcid::residue_name);
  // lower_bound gives the first name not less than the one sought, so equality must still be
  // checked: "ALB" lands on ALY, and "ZZZ" on the end.
  if (found == known.end() || found->residue_name != residue_name) return std::nullopt;
  return found->amino_acid;
}

std::optional<AminoAcid> amino_acid_for_code(char code) {
  // The table is ordered by name, not by letter, hence the linear scan. Only rows that name their
  // own parent count: 'K' passes over ALY, KCX and LYN and stops at LYS.
  for (const auto& entry : known)
    if (entry.residue_name == entry.amino_acid.name3 && entry.amino_acid.name1 == code) return entry.amino_acid;
  return std::nullopt;
}

// Names must come without column padding, since " CA " would not match. The terminal oxygens OXT,
// OT1 and OT2 count as backbone.
bool is_backbone_atom(std::string_view atom_name) {
  return atom_name == "N" || atom_name == "CA" || atom_name == "C" || atom_name == "O" || atom_name == "OXT" ||
         atom_name == "OT1" || atom_name == "OT2";
}

}  // namespace core::chemical
