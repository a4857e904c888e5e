/*
 * Builds residues with a one-residue atom store of their own, looks atoms up by name, and fetches
 * the secondary-structure letter through the shared entry, whose place in its store selects the
 * letter.
 */
#include "core/conformation/Residue.hh"

#include <stdexcept>

namespace core::conformation {

namespace {

std::shared_ptr<const ResidueAtoms> store_of_one(std::vector<Atom> atoms, char name1) {
  // The size is read before the move below; the pointer returned there keeps the whole store
  // alive.
  const std::vector<std::size_t> counts{atoms.size()};
  return AtomStore::make(std::move(atoms), counts, std::string(1, name1)).front();
}

}  // namespace

Residue::Residue(std::string name3, char name1, bool is_protein, std::vector<Atom> atoms, PdbLabel label)
    : Residue(std::move(name3), name1, is_protein, store_of_one(std::move(atoms), name1), std::move(label)) {}

void Residue::missing_atom(std::size_t j) const {
  // The number after the name is the pose position, 0 until set_position is called, not the file's
  // residue number.
  throw std::out_of_range("atom " + std::to_string(j) + " of residue " + name3_ + " " + std::to_string(seqpos_) +
                          ": the residue has " + std::to_string(natoms()) + " atoms");
}

std::string Residue::label_text() const {
  std::string text = name3_ + " " + std::to_string(label_.number);
  if (label_.insertion_code != ' ') text += label_.insertion_code;
  if (!label_.chain_id.empty()) text += " chain " + label_.chain_id;
  return text;
}

// Of atoms sharing a name the first wins; passing the 0 for an absent name to atom() throws.
std::size_t Residue::atom_index(const std::string& name) const {
  const auto list = atoms();
  for (std::size_t j = 0; j < list.size(); ++j)
    if (list[j].name() == name) return j + 1;
  return 0;
}

Residue Residue::with_atoms(std::shared_ptr<const ResidueAtoms> atoms) const {
  Residue changed(*this);
  changed.atoms_ = std::move(atoms);
  return changed;
}

char Residue::dssp_letter() const {
  // index_of subtracts addresses, so atoms_ must point into its store's own residue array, not at
  // a copied ResidueAtoms.
  return atoms_ ? atoms_->store->dssp_letter(atoms_->store->index_of(*atoms_)) : '-';
}

std::vector<std::shared_ptr<const ResidueAtoms>> shared_atom_store(const std::vector<std::vector<Atom>>& atoms,
                                                                   std::string sequence,
                                                                   std::vector<bool> chain_starts) {
  return AtomStore::make(atoms, std::move(sequence), std::move(chain_starts));
}

}  // namespace core::conformation
