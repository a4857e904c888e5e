#include "core/conformation/AtomStore.hh"

#include <stdexcept>

#include "core/scoring/dssp/Dssp.hh"

namespace core::conformation {

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::make(std::vector<std::vector<Atom>> atoms,
                                                                 std::string sequence, std::vector<bool> chain_starts) {
  if ((!sequence.empty() && sequence.size() != atoms.size()) ||
      (!chain_starts.empty() && chain_starts.size() != atoms.size()))
    throw std::invalid_argument("atom store of " + std::to_string(atoms.size()) + " residues given " +
                                std::to_string(sequence.size()) + " residue codes and " +
                                std::to_string(chain_starts.size()) + " chain marks");
  std::shared_ptr<AtomStore> store(new AtomStore);
  store->residues_.reserve(atoms.size());
  for (auto& residue_atoms : atoms) store->residues_.push_back({std::move(residue_atoms), store.get()});
  store->sequence_ = std::move(sequence);
  store->chain_starts_ = std::move(chain_starts);
  return pointers(store);
}

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::make_converted(std::vector<std::vector<Atom>> atoms,
                                                                           std::vector<Origin> origins) {
  if (origins.size() != atoms.size())
    throw std::invalid_argument("atom store of " + std::to_string(atoms.size()) + " converted residues given " +
                                std::to_string(origins.size()) + " origins");
  std::shared_ptr<AtomStore> store(new AtomStore);
  store->residues_.reserve(atoms.size());
  for (auto& residue_atoms : atoms) store->residues_.push_back({std::move(residue_atoms), store.get()});
  store->origins_ = std::move(origins);
  return pointers(store);
}

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::pointers(const std::shared_ptr<const AtomStore>& store) {
  std::vector<std::shared_ptr<const ResidueAtoms>> residues;
  residues.reserve(store->residues_.size());
  for (const auto& residue : store->residues_) residues.emplace_back(store, &residue);
  return residues;
}

char AtomStore::dssp_letter(std::size_t index) const {
  if (!origins_.empty()) {
    const Origin& origin = origins_.at(index);
    return origin.store ? origin.store->dssp_letter(origin.index) : '-';
  }
  return letters().at(index);
}

const std::string& AtomStore::letters() const {
  std::call_once(assigned_, [this] {
    std::vector<scoring::dssp::BackboneResidue> backbone;
    backbone.reserve(residues_.size());
    for (std::size_t k = 0; k < residues_.size(); ++k) {
      const bool starts_chain = k == 0 || (!chain_starts_.empty() && chain_starts_[k]);
      const bool proline = !sequence_.empty() && sequence_[k] == 'P';
      backbone.push_back(scoring::dssp::backbone_residue(residues_[k].atoms, starts_chain, proline));
    }
    letters_ = scoring::dssp::Dssp(std::move(backbone)).letters();
  });
  return letters_;
}

}  // namespace core::conformation
