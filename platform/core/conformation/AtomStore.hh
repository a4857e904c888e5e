#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/conformation/Atom.hh"

namespace core::conformation {

class AtomStore;

// The atoms of one residue as its structure's store holds them: a run of
// the store's atoms.
struct ResidueAtoms {
  const Atom* first = nullptr;
  std::size_t count = 0;
  const AtomStore* store = nullptr;

  std::span<const Atom> atoms() const { return {first, count}; }
};

// The atoms of the residues of one structure (a structure file's model, a
// pose built from a sequence, a pose whose torsions were set), shared by every
// pose that holds any of those residues, and the secondary structure of those
// residues. The secondary structure is assigned from the store's own atoms
// the first time any residue asks for it, once, whichever threads ask at the
// same time; poses that are only read and cut never pay for it.
//
// The residues of a store made from other residues (centroid conversion)
// take the letters of the residues they were made from instead.
class AtomStore {
public:
  // Where a converted residue's letter comes from: residue index (from 0) of
  // another store.
  struct Origin {
    std::shared_ptr<const AtomStore> store;
    std::size_t index = 0;
  };

  AtomStore(const AtomStore&) = delete;
  AtomStore& operator=(const AtomStore&) = delete;

  // One pointer per residue, in order; each shares the ownership of the whole
  // store. The atoms of all residues lie in one array, counts[k] of them for
  // residue k. sequence holds the residues' one-letter codes (empty: unknown;
  // only prolines matter, which donate no hydrogen bond) and chain_starts
  // marks the residues that begin a chain (empty: one chain).
  static std::vector<std::shared_ptr<const ResidueAtoms>> make(std::vector<Atom> atoms,
                                                               const std::vector<std::size_t>& counts,
                                                               std::string sequence = {},
                                                               std::vector<bool> chain_starts = {});
  // The same with the atoms given residue by residue.
  static std::vector<std::shared_ptr<const ResidueAtoms>> make(const std::vector<std::vector<Atom>>& atoms,
                                                               std::string sequence = {},
                                                               std::vector<bool> chain_starts = {});
  // Residues whose letters are those of their origins, one origin per residue.
  static std::vector<std::shared_ptr<const ResidueAtoms>> make_converted(const std::vector<std::vector<Atom>>& atoms,
                                                                         std::vector<Origin> origins);

  std::size_t index_of(const ResidueAtoms& residue) const {
    return static_cast<std::size_t>(&residue - residues_.data());
  }
  // The store sharing the ownership of a residue's entry.
  static std::shared_ptr<const AtomStore> owner(const std::shared_ptr<const ResidueAtoms>& residue) {
    return {residue, residue->store};
  }

  // The DSSP letter of residue index (from 0): H, G, I, E, B, T, S, or '-'
  // for none.
  char dssp_letter(std::size_t index) const;

private:
  AtomStore() = default;
  static std::shared_ptr<AtomStore> filled(std::vector<Atom> atoms, const std::vector<std::size_t>& counts);
  static std::vector<std::shared_ptr<const ResidueAtoms>> pointers(const std::shared_ptr<const AtomStore>& store);
  const std::string& letters() const;

  std::vector<Atom> atoms_;
  std::vector<ResidueAtoms> residues_;
  std::string sequence_;
  std::vector<bool> chain_starts_;
  std::vector<Origin> origins_;
  mutable std::once_flag assigned_;
  mutable std::string letters_;
};

}  // namespace core::conformation
