#pragma once

#include <string>
#include <string_view>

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

}  // namespace core::conformation
