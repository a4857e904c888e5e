/*
 * Fills poses from structure files or from residues of another pose. File reading is left to
 * read_models and read_structure, and the centroid reader passes a full-atom pose with the list
 * 1..n on to pose_from_pose. A caller's pose is assigned only once its replacement is complete, so
 * a read or an index that throws leaves it as it was.
 */
#include "core/io/pdb/pose_io.hh"

#include <stdexcept>
#include <utility>

#include "core/chemical/centroid.hh"
#include "core/io/pdb/structure_reader.hh"

namespace core::io::pdb {

void pose_from_pdb(pose::Pose& pose, const std::string& path, bool) { pose = read_structure(path); }

ModelPose first_pose_from_pdb(const std::string& path, const ReadOptions& options) {
  return std::move(read_models(path, Models::first, options).front());
}

std::vector<ModelPose> all_poses_from_pdb(const std::string& path, const ReadOptions& options) {
  return read_models(path, Models::all, options);
}

void centroid_pose_from_pdb(pose::Pose& pose, const std::string& path, bool) {
  const pose::Pose full_atom = read_structure(path);
  utility::vector1<std::size_t> all;
  for (std::size_t i = 1; i <= full_atom.total_residue(); ++i) all.push_back(i);
  pose_from_pose(pose, full_atom, *chemical::ChemicalManager::get_instance()->residue_type_set("centroid"), all);
}

void pose_from_pose(pose::Pose& new_pose, const pose::Pose& source, const chemical::ResidueTypeSet& residue_set,
                    const utility::vector1<std::size_t>& indices) {
  // Built apart from new_pose, so source and new_pose may be the same object. An index may recur:
  // {3, 3} gives two residues, numbered 1 and 2.
  pose::Pose selected;
  selected.reserve(indices.size());
  for (const std::size_t index : indices) {
    if (index == 0 || index > source.total_residue())
      throw std::out_of_range("residue index " + std::to_string(index) + " is outside the source pose (1.." +
                              std::to_string(source.total_residue()) + ")");
    const auto& residue = source.residue(index);
    // Of the set, only is_centroid() counts: with any other set the residue is appended
    // unconverted.
    selected.append_residue(residue_set.is_centroid() ? chemical::centroid_residue(residue) : residue);
  }
  new_pose = std::move(selected);
}

}  // namespace core::io::pdb
