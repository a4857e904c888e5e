/*
 * Builds a new residue rather than editing the input. The centre is averaged from the input's own
 * atoms, the shortened atom list goes into a store holding just that residue, and with_atoms puts
 * the store's entry into a copy of the input.
 */
#include "core/chemical/centroid.hh"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/chemical/amino_acids.hh"

namespace core::chemical {

namespace {

// Empty only for a residue with neither side-chain heavy atoms nor a CA.
std::optional<numeric::xyzVector> side_chain_centroid(const conformation::Residue& residue) {
  double x = 0.0, y = 0.0, z = 0.0;
  std::size_t count = 0;
  for (const auto& atom : residue.atoms()) {
    if (atom.is_hydrogen() || is_backbone_atom(atom.name())) continue;
    x += atom.xyz().x();
    y += atom.xyz().y();
    z += atom.xyz().z();
    ++count;
  }
  if (count == 0) {
    const std::size_t ca = residue.atom_index("CA");
    // atom_index counts from 1, so 0 can only mean that the CA is absent.
    if (ca == 0) return std::nullopt;
    return residue.xyz(ca);
  }
  return numeric::xyzVector(x / count, y / count, z / count);
}

}  // namespace

conformation::Residue centroid_residue(const conformation::Residue& residue) {
  if (residue.has("CEN")) return residue;

  std::vector<conformation::Atom> atoms;
  // Absent atoms are skipped, so indices shift: CEN is atom 6 after a full backbone and CB, but
  // atom 5 without CB.
  for (const char* name : std::array{"N", "CA", "C", "O", "CB"})
    if (const std::size_t j = residue.atom_index(name); j != 0) atoms.push_back(residue.atom(j));
  if (const auto centre = side_chain_centroid(residue)) atoms.emplace_back("CEN", "X", *centre);

  // The centroid residue keeps the secondary-structure letter of the residue
  // it was made from.
  conformation::AtomStore::Origin origin;
  // The origin shares ownership of the source store, keeping it alive for later letter requests. A
  // residue without an entry leaves the origin empty and reads '-'.
  if (const auto& entry = residue.atom_entry())
    origin = {conformation::AtomStore::owner(entry), entry->store->index_of(*entry)};
  auto store = conformation::AtomStore::make_converted({std::move(atoms)}, {std::move(origin)});
  return residue.with_atoms(std::move(store.front()));
}

}  // namespace core::chemical
