/*
 * Packs a structure's atoms into one array, hands out one shared pointer per residue, and finds
 * secondary-structure letters on demand. Every store is built by filled, then given either its
 * sequence and chain marks or its origins before pointers exposes it. After that only the cached
 * letters change. A letter request follows the origins to another store if there are any, and
 * otherwise runs DSSP over the whole structure.
 */
#include "core/conformation/AtomStore.hh"

#include <stdexcept>

#include "core/scoring/dssp/Dssp.hh"

namespace core::conformation {

namespace {

// An empty residue still gets a count of 0, so counts stays aligned with the residue order.
std::vector<Atom> flattened(const std::vector<std::vector<Atom>>& atoms, std::vector<std::size_t>& counts) {
  std::size_t total = 0;
  for (const auto& residue : atoms) total += residue.size();
  std::vector<Atom> all;
  all.reserve(total);
  counts.clear();
  for (const auto& residue : atoms) {
    all.insert(all.end(), residue.begin(), residue.end());
    counts.push_back(residue.size());
  }
  return all;
}

}  // namespace

std::shared_ptr<AtomStore> AtomStore::filled(std::vector<Atom> atoms, const std::vector<std::size_t>& counts) {
  std::shared_ptr<AtomStore> store(new AtomStore);
  // The entries made below point into this array, so it must not grow or be replaced once they
  // exist.
  store->atoms_ = std::move(atoms);
  store->residues_.reserve(counts.size());
  std::size_t first = 0;
  for (const std::size_t count : counts) {
    // Checked before the entry is made, so no run reaches past the array. Counts 4, 0, 5 over 9
    // atoms start their runs at 0, 4 and 4.
    if (first + count > store->atoms_.size())
      throw std::invalid_argument("atom store of " + std::to_string(store->atoms_.size()) +
                                  " atoms given more in its residue counts");
    store->residues_.push_back({store->atoms_.data() + first, count, store.get()});
    first += count;
  }
  // Leftover atoms are refused too: 10 atoms with counts 4 and 5 stop at 9 and throw.
  if (first != store->atoms_.size())
    throw std::invalid_argument("atom store of " + std::to_string(store->atoms_.size()) + " atoms given " +
                                std::to_string(first) + " in its residue counts");
  return store;
}

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::make(std::vector<Atom> atoms,
                                                                 const std::vector<std::size_t>& counts,
                                                                 std::string sequence, std::vector<bool> chain_starts) {
  // letters() indexes both lists by residue, so each must be empty or match counts in length.
  if ((!sequence.empty() && sequence.size() != counts.size()) ||
      (!chain_starts.empty() && chain_starts.size() != counts.size()))
    throw std::invalid_argument("atom store of " + std::to_string(counts.size()) + " residues given " +
                                std::to_string(sequence.size()) + " residue codes and " +
                                std::to_string(chain_starts.size()) + " chain marks");
  auto store = filled(std::move(atoms), counts);
  store->sequence_ = std::move(sequence);
  store->chain_starts_ = std::move(chain_starts);
  return pointers(store);
}

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::make(const std::vector<std::vector<Atom>>& atoms,
                                                                 std::string sequence, std::vector<bool> chain_starts) {
  std::vector<std::size_t> counts;
  auto all = flattened(atoms, counts);
  return make(std::move(all), counts, std::move(sequence), std::move(chain_starts));
}

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::make_converted(const std::vector<std::vector<Atom>>& atoms,
                                                                           std::vector<Origin> origins) {
  if (origins.size() != atoms.size())
    throw std::invalid_argument("atom store of " + std::to_string(atoms.size()) + " converted residues given " +
                                std::to_string(origins.size()) + " origins");
  std::vector<std::size_t> counts;
  // counts is passed by reference, so filled sees the values flattened wrote whichever argument is
  // evaluated first.
  auto store = filled(flattened(atoms, counts), counts);
  store->origins_ = std::move(origins);
  return pointers(store);
}

std::vector<std::shared_ptr<const ResidueAtoms>> AtomStore::pointers(const std::shared_ptr<const AtomStore>& store) {
  std::vector<std::shared_ptr<const ResidueAtoms>> residues;
  residues.reserve(store->residues_.size());
  // Each pointer shares the store's reference count but points at one entry, so a single surviving
  // residue keeps the atoms of the whole structure alive. The entry's own pointer back to the
  // store is a plain one, which avoids an ownership cycle.
  for (const auto& residue : store->residues_) residues.emplace_back(store, &residue);
  return residues;
}

char AtomStore::dssp_letter(std::size_t index) const {
  // An origin may itself lie in a converted store; the call then recurses until it reaches a store
  // that assigns its own letters or an origin without a store.
  if (!origins_.empty()) {
    const Origin& origin = origins_.at(index);
    return origin.store ? origin.store->dssp_letter(origin.index) : '-';
  }
  return letters().at(index);
}

const std::string& AtomStore::letters() const {
  // Concurrent callers wait here for the first one to finish. If the assignment throws, the flag
  // stays unset and the next call tries again.
  std::call_once(assigned_, [this] {
    std::vector<scoring::dssp::BackboneResidue> backbone;
    backbone.reserve(residues_.size());
    for (std::size_t k = 0; k < residues_.size(); ++k) {
      // Residue 0 starts a chain whatever its mark says: marks false, false, true give starts at
      // residues 0 and 2.
      const bool starts_chain = k == 0 || (!chain_starts_.empty() && chain_starts_[k]);
      const bool proline = !sequence_.empty() && sequence_[k] == 'P';
      backbone.push_back(scoring::dssp::backbone_residue(residues_[k].atoms(), starts_chain, proline));
    }
    letters_ = scoring::dssp::Dssp(std::move(backbone)).letters();
  });
  return letters_;
}

}  // namespace core::conformation
