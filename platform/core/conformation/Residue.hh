#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/conformation/Atom.hh"
#include "core/conformation/AtomStore.hh"
#include "numeric/xyzVector.hh"

namespace core::conformation {

// Where a residue came from in its structure file, kept so that written files
// say which residue of the model a window residue is.
struct PdbLabel {
  std::string chain_id;
  int number = 0;
  char insertion_code = ' ';

  bool operator==(const PdbLabel&) const = default;
};

// A residue of a pose. Its atoms never change after construction and are
// shared between copies, so copying poses and cutting windows out of them
// costs no atom copies.
class Residue {
public:
  Residue() = default;
  // A residue with a store of its own.
  Residue(std::string name3, char name1, bool is_protein, std::vector<Atom> atoms, PdbLabel label);
  // Atoms held elsewhere: the residues of one structure file share the
  // ownership of all their atoms, so copying a window of them updates one
  // count, not one per residue.
  Residue(std::string name3, char name1, bool is_protein, std::shared_ptr<const ResidueAtoms> atoms, PdbLabel label)
      : name3_(std::move(name3)),
        name1_(name1),
        is_protein_(is_protein),
        atoms_(std::move(atoms)),
        label_(std::move(label)) {}

  const std::string& name3() const { return name3_; }
  char name1() const { return name1_; }
  bool is_protein() const { return is_protein_; }

  // Position in the pose (from 1) and chain number (from 1).
  std::size_t seqpos() const { return seqpos_; }
  std::size_t chain() const { return chain_; }
  void set_position(std::size_t seqpos, std::size_t chain) {
    seqpos_ = seqpos;
    chain_ = chain;
  }

  // Atoms are numbered from 1; an index outside 1..natoms() raises std::out_of_range.
  std::size_t natoms() const { return atoms_ ? atoms_->count : 0; }
  const Atom& atom(std::size_t j) const {
    if (j == 0 || j > natoms()) missing_atom(j);
    return atoms_->first[j - 1];
  }
  const numeric::xyzVector& xyz(std::size_t j) const { return atom(j).xyz(); }
  const std::string& atom_name(std::size_t j) const { return atom(j).name(); }
  std::span<const Atom> atoms() const { return atoms_ ? atoms_->atoms() : std::span<const Atom>(); }
  // Index (from 1) of the atom with this name, 0 when absent.
  std::size_t atom_index(const std::string& name) const;
  bool has(const std::string& name) const { return atom_index(name) != 0; }

  const PdbLabel& pdb_label() const { return label_; }
  // The residue as its structure file names it: "GLN 2A chain A" (no chain
  // part for a blank chain id, no insertion code when there is none).
  std::string label_text() const;

  // The residue's entry in the store of its structure (null for a residue
  // without atoms); a residue made from it with other atoms names it as the
  // origin of its secondary-structure letter.
  const std::shared_ptr<const ResidueAtoms>& atom_entry() const { return atoms_; }
  // The residue with the same type, label and position and other atoms.
  Residue with_atoms(std::shared_ptr<const ResidueAtoms> atoms) const;

  // The DSSP letter of this residue in the structure its atoms belong to
  // (H, G, I, E, B, T, S, or '-' for none), assigned when first asked for.
  char dssp_letter() const;

private:
  [[noreturn]] void missing_atom(std::size_t j) const;

  std::string name3_;
  char name1_ = 'X';
  bool is_protein_ = false;
  std::shared_ptr<const ResidueAtoms> atoms_;
  PdbLabel label_;
  std::size_t seqpos_ = 0;
  std::size_t chain_ = 0;
};

// The atoms of all residues of one structure in one store: pointer k shares
// the ownership of the whole store and points at the atoms of residue k
// (sequence and chain_starts as AtomStore::make takes them).
std::vector<std::shared_ptr<const ResidueAtoms>> shared_atom_store(const std::vector<std::vector<Atom>>& atoms,
                                                                   std::string sequence = {},
                                                                   std::vector<bool> chain_starts = {});

}  // namespace core::conformation
