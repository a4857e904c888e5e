#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/io/pdb/structure_reader.hh"
#include "core/pose/Pose.hh"
#include "utility/vector1.hh"

namespace core::io::pdb {

// Reads the first model of a PDB or mmCIF file (gzipped or not): every
// polymer residue of a standard or common modified amino acid (the latter as
// its parent), first alternate location only; waters and ligands are dropped;
// hydrogens are kept. Residues keep their chain id, number and insertion code
// as labels and are numbered from 1; chains are numbered from 1 in file
// order; a residue number that restarts or repeats in a chain starts a
// residue of its own. Raises utility::io::FileReadError (a
// std::runtime_error) "<path>: <reason>" when the file is missing, no
// regular file or larger than the default limit, cannot be read, is not a
// structure file, holds a coordinate that is not a finite number or holds no
// protein residue (read_models in structure_reader.hh). read_fold_tree
// has no effect.
void pose_from_pdb(pose::Pose& pose, const std::string& path, bool read_fold_tree = false);

// The first model with its number and the places where its numbering
// restarts, read with the given limits.
ModelPose first_pose_from_pdb(const std::string& path, const ReadOptions& options = {});

// Every model of the file as a pose of its own, in file order, each read as
// pose_from_pdb reads the first one; a file without MODEL records (PDB) or
// with one model number (mmCIF) gives one. A model without a protein residue
// is refused, naming its number.
std::vector<ModelPose> all_poses_from_pdb(const std::string& path, const ReadOptions& options = {});

// The same, with every residue converted to centroid types.
void centroid_pose_from_pdb(pose::Pose& pose, const std::string& path, bool read_fold_tree = false);

// new_pose holds the residues of source listed in indices (from 1), in list
// order, renumbered from 1, with the residue types of the given set.
// Raises std::out_of_range for an index outside the source.
void pose_from_pose(pose::Pose& new_pose, const pose::Pose& source, const chemical::ResidueTypeSet& residue_set,
                    const utility::vector1<std::size_t>& indices);

}  // namespace core::io::pdb
