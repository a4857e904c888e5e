#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"
#include "utility/io/read_file.hh"

namespace core::io::pdb {

// How a structure file is read.
struct ReadOptions {
  // The most the file, or what a gzipped file expands to, may hold.
  std::uint64_t max_file_bytes = utility::io::default_max_file_bytes;
};

// One model of a structure file.
struct ModelPose {
  // The model's number: the serial of its PDB MODEL record, its mmCIF
  // pdbx_PDB_model_num; 1, 2, ... in file order in a file without them (its
  // place in the file where the number is no integer).
  int number = 1;
  pose::Pose pose;
  // The residues (positions from 1, ascending) where the numbering of a chain
  // restarts or repeats: a residue whose number, with its insertion code,
  // does not come after that of the residue before it in its chain. They are
  // residues of their own, however their numbers and names recur.
  std::vector<std::size_t> numbering_restarts;
};

enum class Models { first, all };

// The protein residues of the first or of every model (in file order) of a
// PDB or mmCIF file, gzipped or not (the format is told from the content).
// Modified amino acids become their parent type; of alternate locations the
// first one is kept; waters, ligands and other non-amino-acid residues are
// dropped. What columns 73-80 of PDB atom records hold besides a segment id
// and an element (old line numbers, text that is no charge) is ignored.
//
// Raises utility::io::FileReadError naming the file when it is missing or no
// regular file (a folder, a FIFO, a device: refused without blocking), holds
// or expands to more than options.max_file_bytes (reading stops there), is
// empty, cannot be read, is not a structure file, holds a coordinate that is
// not a finite number in a model read ("********", "nan", mmCIF "?"; in PDB
// named by its line), or a model read holds no protein residue.
std::vector<ModelPose> read_models(const std::string& path, Models models, const ReadOptions& options = {});

// The pose of the first model, read with the default limits.
pose::Pose read_structure(const std::string& path);

}  // namespace core::io::pdb
