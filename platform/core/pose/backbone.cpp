/*
 * Finds the first residue that lacks N, CA or C and reports it as an exception, so that callers
 * can refuse such a pose before computing torsions or secondary structure; an empty pose passes.
 */
#include "core/pose/backbone.hh"

namespace core::pose {

std::optional<MissingBackboneAtom> missing_backbone_atom(const Pose& pose) {
  for (std::size_t i = 1; i <= pose.total_residue(); ++i)
    for (const char* atom : {"N", "CA", "C"})
      if (!pose.residue(i).has(atom)) return MissingBackboneAtom{i, atom};
  return std::nullopt;
}

// missing.position must be a residue number of this same pose, since residue() raises
// std::out_of_range otherwise.
IncompleteBackbone::IncompleteBackbone(const std::string& model, const Pose& pose, const MissingBackboneAtom& missing)
    : std::runtime_error(model + ": residue " + pose.residue(missing.position).label_text() + " has no " +
                         missing.atom + " atom (torsions and secondary structure need N, CA and C on every residue)"),
      model_(model),
      missing_(missing) {}

void require_backbone(const Pose& pose, const std::string& model) {
  if (const auto missing = missing_backbone_atom(pose)) throw IncompleteBackbone(model, pose, *missing);
}

}  // namespace core::pose
