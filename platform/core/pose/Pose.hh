#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/conformation/Residue.hh"

namespace core::pose {

// A structure as a value: residues numbered from 1, copied deeply.
class Pose {
public:
  Pose() = default;
  // Residues start..end of source (none when end < start), renumbered from 1.
  Pose(const Pose& source, std::size_t start, std::size_t end);

  std::size_t total_residue() const { return residues_.size(); }
  bool empty() const { return residues_.empty(); }
  const conformation::Residue& residue(std::size_t i) const { return residues_[i - 1]; }

  // One-letter codes of all residues in order.
  std::string sequence() const;

  // Appends a residue as the last one; its position is set to the new count
  // and its chain number follows the PDB chain id of the residue before it.
  void append_residue(conformation::Residue residue);

  // Writes the pose as a PDB file; raises std::runtime_error naming the file
  // when it cannot be written completely.
  void dump_pdb(const std::string& file_name, const std::string& tag = "1") const;

private:
  std::vector<conformation::Residue> residues_;
};

}  // namespace core::pose
