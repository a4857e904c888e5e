/*
 * Hands out residue type sets by name from one process-wide manager.
 */
#include "core/chemical/ChemicalManager.hh"

#include <stdexcept>

namespace core::chemical {

ChemicalManager* ChemicalManager::get_instance() {
  static ChemicalManager instance;
  return &instance;
}

ResidueTypeSetCAP ChemicalManager::residue_type_set(const std::string& name) const {
  // Both sets are static, so the returned pointers stay valid across calls and callers share the
  // same objects.
  static const ResidueTypeSet full_atom(FA_STANDARD);
  static const ResidueTypeSet centroid(CENTROID);
  if (name == full_atom.name()) return &full_atom;
  if (name == centroid.name()) return &centroid;
  throw std::runtime_error("unknown residue type set \"" + name + "\" (known: fa_standard, centroid)");
}

}  // namespace core::chemical
