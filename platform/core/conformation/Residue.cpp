#include "core/conformation/Residue.hh"

namespace core::conformation {

std::size_t Residue::atom_index(const std::string& name) const {
  for (std::size_t j = 0; j < atoms_.size(); ++j)
    if (atoms_[j].name() == name) return j + 1;
  return 0;
}

}  // namespace core::conformation
