/*
 * Reads structure files into poses and lays out what callers need from them as plain arrays and
 * strings. Each file goes through one reading step that turns a failure into a ModelReadError
 * naming the path. For a set, files are read and checked for the wanted atoms in parallel, then
 * one thread settles names and residue counts, and only then are coordinates copied in parallel
 * into one block. Poses count residues from 1, the results from 0.
 */
#include "Models.hh"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "startup/FileIO.hh"

namespace python_module {

namespace {

bool has_model_extension(std::string name) {
  constexpr std::string_view gzip = ".gz";
  if (name.ends_with(gzip)) name.resize(name.size() - gzip.size());
  return std::ranges::any_of(std::initializer_list<std::string_view>{".pdb", ".ent", ".cif", ".mmcif"},
                             [&](std::string_view extension) { return name.ends_with(extension); });
}

core::pose::Pose read_model(const std::string& path) {
  core::pose::Pose pose;
  try {
    core::io::pdb::pose_from_pdb(pose, path, false);
  } catch (const std::exception& e) {
    throw ModelReadError("cannot read model " + path + ": " + e.what());
  }
  return pose;
}

// A blank insertion code and an empty chain are left out: number 52 with code A in chain B reads
// "52A chain B", without them "52".
std::string residue_text(const core::conformation::Residue& residue) {
  const auto& label = residue.pdb_label();
  return "residue " + residue.name3() + " " + std::to_string(label.number) +
         (label.insertion_code != ' ' ? std::string(1, label.insertion_code) : "") +
         (label.chain_id.empty() ? "" : " chain " + label.chain_id);
}

void check_atoms(const core::pose::Pose& pose, const std::string& path, const std::vector<std::string>& atom_names) {
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    for (const std::string& atom : atom_names)
      if (!residue.has(atom))
        throw ModelReadError("cannot read model " + path + ": " + residue_text(residue) + " has no " + atom + " atom");
  }
}

// The program's model name of a path; a bare file name names a file of the
// working folder.
std::string model_name(const std::string& path) {
  std::string name;
  FileIO().parse_file_path(path.find_first_of("/\\") == std::string::npos ? "./" + path : path, name);
  return name;
}

}  // namespace

std::vector<std::string> model_files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error code is tested before the iterator is used, so a folder that cannot be opened, or
  // fails midway, ends the loop and is raised below instead of giving a partial list.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (has_model_extension(name) && entry->is_regular_file()) names.push_back(name);
  }
  if (error) throw std::invalid_argument("cannot list the folder " + folder + ": " + error.message());
  // Directory order is unspecified; sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = (std::filesystem::path(folder) / name).string();
  return names;
}

ModelSet read_models(const std::vector<std::string>& paths, const std::vector<std::string>& atom_names,
                     const Threads& threads) {
  if (paths.empty()) throw std::invalid_argument("no model to read");
  if (atom_names.empty()) throw std::invalid_argument("no atom to read");
  // One slot for each path, so that a task writes to its own pose and the order in which tasks
  // finish does not matter.
  std::vector<core::pose::Pose> read(paths.size());
  threads.for_each(paths.size(), [&](std::size_t k) {
    read[k] = read_model(paths[k]);
    check_atoms(read[k], paths[k], atom_names);
  });

  // As the program keeps them: by name, the later of two files of one name
  // kept, the residue count of the first file read taking part.
  std::map<std::string, std::size_t> kept;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string name = model_name(paths[k]);
    // Comparing with the file kept so far is enough, since those it replaced had the same count. A
    // replaced file appears in neither names nor left_out.
    if (const auto earlier = kept.find(name); earlier != kept.end()) {
      const std::size_t residues = read[earlier->second].total_residue();
      if (residues != read[k].total_residue()) {
        throw ModelReadError("models " + paths[earlier->second] + " and " + paths[k] + " share the model name \"" +
                             name + "\" but have " + std::to_string(residues) + " and " +
                             std::to_string(read[k].total_residue()) + " residues");
      }
    }
    kept[name] = k;
  }
  // At least one model takes part: the first file is kept or was replaced by one of equal residue
  // count. The taking_part.front() below relies on it.
  const std::size_t residues = read.front().total_residue();
  ModelSet models;
  std::vector<std::size_t> taking_part;
  for (const auto& [name, k] : kept) {
    if (read[k].total_residue() == residues) {
      models.names.push_back(name);
      taking_part.push_back(k);
    } else {
      models.left_out.push_back(paths[k]);
    }
  }

  models.nb_atoms = residues * atom_names.size();
  // With 100 residues and 4 atoms, nb_atoms is 400 and stride 1200, so model 2 starts at 2400. The
  // block is sized before the tasks start, and their stretches do not overlap.
  const std::size_t stride = 3 * models.nb_atoms;
  models.xyz.resize(taking_part.size() * stride);
  threads.for_each(taking_part.size(), [&](std::size_t m) {
    const core::pose::Pose& pose = read[taking_part[m]];
    double* xyz = models.xyz.data() + m * stride;
    for (std::size_t i = 1; i <= residues; ++i) {
      const auto& residue = pose.residue(i);
      for (const std::string& atom : atom_names) {
        const auto& position = residue.xyz(residue.atom_index(atom));
        *xyz++ = position.x();
        *xyz++ = position.y();
        *xyz++ = position.z();
      }
    }
  });
  // Labels come from the first model by name, which need not be the first path; those of the other
  // models are not compared with them.
  for (std::size_t i = 1; i <= residues; ++i) {
    const auto& residue = read[taking_part.front()].residue(i);
    const auto& label = residue.pdb_label();
    models.residues.push_back({label.chain_id, label.number, label.insertion_code, residue.name3()});
  }
  return models;
}

SecondaryStructure secondary_structure(const std::string& path) {
  const core::pose::Pose pose = read_model(path);
  SecondaryStructure structure;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) structure.dssp += pose.residue(i).dssp_letter();
  structure.three_state = pose.secstruct();
  return structure;
}

std::vector<std::array<double, 3>> torsions(const std::string& path) {
  const core::pose::Pose pose = read_model(path);
  std::vector<std::array<double, 3>> angles(pose.total_residue());
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) angles[i - 1] = {pose.phi(i), pose.psi(i), pose.omega(i)};
  return angles;
}

}  // namespace python_module
