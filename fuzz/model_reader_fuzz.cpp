// The platform's model reader on one file: PDB or mmCIF, gzipped or not (the
// format is told from the content), then what the program does with a model
// read: its sequence, torsions, centroid form, the writer's check and its PDB
// text. Then every model of the file: the first is the one read alone, and
// the places where a chain's numbering restarts lie in their model. A
// refused file raises utility::io::FileReadError; nothing else may escape or
// crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/io/pdb/pdb_writer.hh"
#include "core/io/pdb/pose_io.hh"
#include "support/Scratch.hh"
#include "utility/io/read_file.hh"

namespace {

void check_all_models(const std::string& path, const core::pose::Pose& first) {
  std::vector<core::io::pdb::ModelPose> models;
  try {
    models = core::io::pdb::all_poses_from_pdb(path);
  } catch (const utility::io::FileReadError&) {
    return;  // a later model may be refused
  }
  if (models.empty() || models.front().pose.total_residue() != first.total_residue()) __builtin_trap();
  for (const auto& model : models) {
    if (model.pose.empty()) __builtin_trap();
    std::size_t before = 1;
    for (const std::size_t place : model.numbering_restarts) {
      if (place <= before || place > model.pose.total_residue()) __builtin_trap();
      before = place;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::write_input("model", data, size);
  core::pose::Pose pose;
  try {
    core::io::pdb::pose_from_pdb(pose, path.string(), false);
  } catch (const utility::io::FileReadError&) {
    return 0;
  }
  if (pose.empty()) __builtin_trap();
  check_all_models(path.string(), pose);
  if (pose.sequence().size() != pose.total_residue()) __builtin_trap();
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    static_cast<void>(pose.phi(i));
    static_cast<void>(pose.psi(i));
    static_cast<void>(pose.omega(i));
  }
  utility::vector1<std::size_t> all;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) all.push_back(i);
  core::pose::Pose centroid;
  core::io::pdb::pose_from_pose(centroid, pose,
                                *core::chemical::ChemicalManager::get_instance()->residue_type_set("centroid"), all);
  if (centroid.total_residue() != pose.total_residue()) __builtin_trap();
  // A model the writer's check accepts is written.
  try {
    core::io::pdb::check_writable(pose);
  } catch (const std::runtime_error&) {
    return 0;
  }
  static_cast<void>(core::io::pdb::pdb_text(pose));
  return 0;
}
