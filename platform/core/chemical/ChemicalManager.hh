#pragma once

#include <string>

#include "utility/pointer/owning_ptr.hh"

namespace core::chemical {

// Names of the two residue type sets.
inline const std::string FA_STANDARD{"fa_standard"};
inline const std::string CENTROID{"centroid"};

// A named set of residue types: "fa_standard" keeps every atom of a residue,
// "centroid" reduces side chains to one centroid atom.
class ResidueTypeSet {
public:
  explicit ResidueTypeSet(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  bool is_centroid() const { return name_ == CENTROID; }

private:
  std::string name_;
};

using ResidueTypeSetCAP = utility::pointer::access_ptr<const ResidueTypeSet>;

class ChemicalManager {
public:
  static ChemicalManager* get_instance();
  // Never null for "fa_standard" and "centroid"; raises std::runtime_error for
  // any other name.
  ResidueTypeSetCAP residue_type_set(const std::string& name) const;

private:
  ChemicalManager() = default;
};

}  // namespace core::chemical
