#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/pose/Pose.hh"

namespace core::pose {

// A residue without one of the backbone atoms N, CA and C, which torsions
// and secondary structure are computed from.
struct MissingBackboneAtom {
  std::size_t position;  // from 1
  std::string atom;      // "N", "CA" or "C"
};

// The first residue of the pose that lacks N, CA or C (the first atom it
// lacks, in that order), none when every residue has all three.
std::optional<MissingBackboneAtom> missing_backbone_atom(const Pose& pose);

// A pose refused for a residue without N, CA or C: what() is "<model>:
// residue GLN 2 chain A has no N atom (...)".
class IncompleteBackbone : public std::runtime_error {
public:
  IncompleteBackbone(const std::string& model, const Pose& pose, const MissingBackboneAtom& missing);

  const std::string& model() const { return model_; }
  const MissingBackboneAtom& missing() const { return missing_; }

private:
  std::string model_;
  MissingBackboneAtom missing_;
};

// Raises IncompleteBackbone, naming the model as given, unless every residue
// of the pose has N, CA and C.
void require_backbone(const Pose& pose, const std::string& model);

}  // namespace core::pose
