#pragma once

#include <cstddef>
#include <vector>

#include "core/pose/Pose.hh"

// The CA atom of every residue of a structure, in residue order, in single
// precision as the clustering reads them.
class CaTrace {
public:
  CaTrace() = default;
  // A residue without a protein CA atom has none here.
  explicit CaTrace(const core::pose::Pose& pose);

  std::size_t size() const { return has_ca_.size(); }
  // Whether residues first..first + length - 1 (from 1) all have their CA.
  bool complete(std::size_t first, std::size_t length) const;
  // Their CA atoms, x, y, z per atom, centred on their centroid as the
  // clustering centres a window. Only for a complete window.
  std::vector<float> window(std::size_t first, std::size_t length) const;

private:
  std::vector<float> xyz_;
  std::vector<bool> has_ca_;
};
