#pragma once

// Real fragment windows for the benchmarks: 17-residue windows of the models
// of a shared data set, and ensembles of any size made from them by copies
// whose atoms are moved by small random amounts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "road/FragmentCluster.hh"

namespace bench {

using PoseMap = std::map<std::string, core::pose::Pose>;

inline constexpr const char* default_set = "ctf_decoys_629";
inline constexpr std::size_t window_start = 21;
inline constexpr std::size_t window_length = 17;

// The folder of a shared data set: the set itself, or the copy of its
// archive unpacked into the build tree (where the tests unpack it too).
inline std::filesystem::path data_set(const std::string& set) {
  const std::filesystem::path folder = std::filesystem::path(VARDELIN_SHARED_DATA) / set;
  if (std::filesystem::is_directory(folder)) return folder;
  const std::filesystem::path unpacked = std::filesystem::path(VARDELIN_UNPACKED_DATA) / set;
  if (std::filesystem::is_directory(unpacked)) return unpacked;
  const std::filesystem::path staging = unpacked.parent_path() / (set + ".unpacking.bench");
  std::filesystem::remove_all(staging);
  std::filesystem::create_directories(staging);
  const std::string command = "tar -xJf '" + (folder.string() + ".tar.xz") + "' -C '" + staging.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot unpack " + folder.string() + ".tar.xz");
  std::error_code lost_race;
  std::filesystem::rename(staging / set, unpacked, lost_race);
  std::filesystem::remove_all(staging);
  return unpacked;
}

// The model files of a shared data set, in file name order.
inline std::vector<std::filesystem::path> model_files(const std::string& set) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(data_set(set) / "models"))
    if (entry.path().extension() == ".pdb") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The models of a shared data set, in file name order.
inline std::vector<core::pose::Pose> read_models(const std::string& set) {
  std::vector<core::pose::Pose> models;
  for (const auto& file : model_files(set)) {
    core::pose::Pose pose;
    core::io::pdb::pose_from_pdb(pose, file.string());
    models.push_back(pose);
  }
  return models;
}

inline const std::vector<core::pose::Pose>& models() {
  static const std::vector<core::pose::Pose> cached = read_models(default_set);
  return cached;
}

// pose with every atom moved by a normal deviate of sigma Ångström per axis;
// its residues share one store of atoms, as those of a structure file do.
inline core::pose::Pose perturbed(const core::pose::Pose& pose, double sigma, std::mt19937& random) {
  std::normal_distribution<double> shift(0.0, sigma);
  std::vector<std::vector<core::conformation::Atom>> atoms;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    {
      const auto residue_atoms = pose.residue(i).atoms();
      atoms.emplace_back(residue_atoms.begin(), residue_atoms.end());
    }
    for (auto& atom : atoms.back()) {
      const auto& p = atom.xyz();
      atom.xyz({p.x() + shift(random), p.y() + shift(random), p.z() + shift(random)});
    }
  }
  const auto shared_atoms = core::conformation::shared_atom_store(std::move(atoms));
  core::pose::Pose moved;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const core::conformation::Residue& residue = pose.residue(i);
    moved.append_residue(core::conformation::Residue(residue.name3(), residue.name1(), residue.is_protein(),
                                                     shared_atoms[i - 1], residue.pdb_label()));
  }
  return moved;
}

inline std::string model_name(std::size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "model_%05zu", k);
  return name;
}

// n windows at window_start: copy k is model k modulo the set's size, every
// atom moved by a normal deviate of 0.15 Å per axis (copies of one model end
// about 0.3 Å apart).
inline PoseMap windows(std::size_t n) {
  std::mt19937 random(20240601);
  PoseMap result;
  const auto& sources = models();
  for (std::size_t k = 0; k < n; ++k) {
    const core::pose::Pose window(sources[k % sources.size()], window_start, window_start + window_length - 1);
    result.emplace(model_name(k), perturbed(window, 0.15, random));
  }
  return result;
}

// The normalised CA coordinates of the first n real windows, as the program
// computes them.
inline std::vector<std::vector<float>> coordinates(std::size_t n) {
  std::vector<std::vector<float>> result;
  FragmentCluster converter;
  for (const auto& [name, window] : windows(n)) {
    std::vector<float> xyz;
    converter.get_normalized_ca_xyz_from_pose(window, xyz);
    result.push_back(std::move(xyz));
  }
  return result;
}

}  // namespace bench
