#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/conformation/Residue.hh"

namespace core::pose {

// A structure as a value: residues numbered from 1. Copies are independent;
// they share only the atoms of their residues, which never change.
class Pose {
public:
  Pose() = default;
  // Residues start..end of source (none when end < start), renumbered from 1.
  // Raises std::out_of_range when a non-empty range reaches outside source.
  Pose(const Pose& source, std::size_t start, std::size_t end);

  std::size_t total_residue() const { return residues_.size(); }
  // Room for n residues, so that appending them one by one moves none.
  void reserve(std::size_t n) { residues_.reserve(n); }
  bool empty() const { return residues_.empty(); }
  // Raises std::out_of_range for i outside 1..total_residue().
  const conformation::Residue& residue(std::size_t i) const {
    if (i == 0 || i > residues_.size()) missing_residue(i);
    return residues_[i - 1];
  }

  // One-letter codes of all residues in order.
  std::string sequence() const;

  // Appends a residue as the last one; its position is set to the new count.
  // Its chain number is that of the residue before it, plus one when its PDB
  // chain id differs from that residue's or when starts_new_chain is set
  // (chains that share an id, such as blank ones); the first chain is 1.
  void append_residue(conformation::Residue residue, bool starts_new_chain = false);

  // Writes the pose as a PDB file (ATOM, TER and END records, residues
  // labelled as in the file they were read from, atom serials from 1). The
  // file appears complete or not at all: it is written under a temporary
  // name in the same folder and renamed. Raises std::runtime_error naming the
  // file when it cannot be written. The tag is the model tag of the caller's
  // interface; a single-model file does not record it.
  void dump_pdb(const std::string& file_name, const std::string& tag = "1") const;

private:
  [[noreturn]] void missing_residue(std::size_t i) const;

  std::vector<conformation::Residue> residues_;
};

}  // namespace core::pose
