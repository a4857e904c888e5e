#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/xyzVector.hh"

namespace core::conformation {

// One atom. Names and elements are drawn from a small shared pool, so an atom
// is a few plain words and copies without touching the heap.
class Atom {
public:
  Atom();
  Atom(std::string_view name, std::string_view element, const numeric::xyzVector& xyz, double occupancy = 1.0,
       double b_factor = 0.0);

  // Atom name without padding blanks, e.g. "CA".
  const std::string& name() const { return *name_; }
  // Element symbol in upper case, e.g. "C", "SE"; empty when unknown.
  const std::string& element() const { return *element_; }
  const numeric::xyzVector& xyz() const { return xyz_; }
  void xyz(const numeric::xyzVector& position) { xyz_ = position; }
  double occupancy() const { return occupancy_; }
  double b_factor() const { return b_factor_; }
  bool is_hydrogen() const;

private:
  const std::string* name_;
  const std::string* element_;
  numeric::xyzVector xyz_;
  // Structure files carry two decimals; single precision holds them exactly enough.
  float occupancy_ = 1.0f;
  float b_factor_ = 0.0f;
};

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
  Residue(std::string name3, char name1, bool is_protein, std::vector<Atom> atoms, PdbLabel label)
      : Residue(std::move(name3), name1, is_protein, std::make_shared<const std::vector<Atom>>(std::move(atoms)),
                std::move(label)) {}
  // Atoms held elsewhere: the residues of one structure file share the
  // ownership of all their atoms, so copying a window of them updates one
  // count, not one per residue.
  Residue(std::string name3, char name1, bool is_protein, std::shared_ptr<const std::vector<Atom>> atoms,
          PdbLabel label)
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
  std::size_t natoms() const { return atoms_ ? atoms_->size() : 0; }
  const Atom& atom(std::size_t j) const {
    if (j == 0 || j > natoms()) missing_atom(j);
    return (*atoms_)[j - 1];
  }
  const numeric::xyzVector& xyz(std::size_t j) const { return atom(j).xyz(); }
  const std::string& atom_name(std::size_t j) const { return atom(j).name(); }
  const std::vector<Atom>& atoms() const;
  // Index (from 1) of the atom with this name, 0 when absent.
  std::size_t atom_index(const std::string& name) const;
  bool has(const std::string& name) const { return atom_index(name) != 0; }

  const PdbLabel& pdb_label() const { return label_; }

private:
  [[noreturn]] void missing_atom(std::size_t j) const;

  std::string name3_;
  char name1_ = 'X';
  bool is_protein_ = false;
  std::shared_ptr<const std::vector<Atom>> atoms_;
  PdbLabel label_;
  std::size_t seqpos_ = 0;
  std::size_t chain_ = 0;
};

// The atoms of all residues of one structure in one store: pointer k shares
// the ownership of the whole store and points at the atoms of residue k.
std::vector<std::shared_ptr<const std::vector<Atom>>> shared_atom_store(std::vector<std::vector<Atom>> atoms);

}  // namespace core::conformation
