#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "Threads.hh"

namespace python_module {

// Structure files read through the platform's reader, as the program reads
// its models. Every refusal raises ModelReadError ("startup/FileIO.hh") with
// "cannot read model PATH: REASON".

// The model files of a folder: those named *.pdb, *.ent, *.cif or *.mmcif,
// each optionally gzipped (+ .gz), in byte order of their names. Raises
// std::invalid_argument naming the folder when it cannot be listed.
std::vector<std::string> model_files(const std::string& folder);

struct ResidueLabel {
  std::string chain_id;
  int number;
  char insertion_code;
  std::string name3;
};

// The coordinates of the given atoms of every residue of every model, as the
// program holds its models: by model name (its file's base name without the
// extension) in byte order, a later file of a name replacing an earlier one
// (of another residue count refused), and only the models with the residue
// count of the first file taking part.
struct ModelSet {
  // models x (residues x atoms) x 3, the atoms of a residue in the order asked for.
  std::vector<double> xyz;
  std::vector<std::string> names;
  std::size_t nb_atoms = 0;
  // The residues of the first model.
  std::vector<ResidueLabel> residues;
  // The files left out for their residue count.
  std::vector<std::string> left_out;
};

// Raises std::invalid_argument for an empty list of paths or of atom names,
// ModelReadError for a file that cannot be read, a residue without one of the
// atoms, and two files of one model name with different residue counts.
ModelSet read_models(const std::vector<std::string>& paths, const std::vector<std::string>& atom_names,
                     const Threads& threads);

// The DSSP letter of every residue ('-' for none) and the three-state string
// the pose carries.
struct SecondaryStructure {
  std::string dssp;
  std::string three_state;
};
SecondaryStructure secondary_structure(const std::string& path);

// phi, psi and omega of every residue in degrees.
std::vector<std::array<double, 3>> torsions(const std::string& path);

}  // namespace python_module
