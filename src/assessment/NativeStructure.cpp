/*
 * Loads a native structure and accepts it only after checks that let one residue number stand for
 * the same residue in the native and the models. A caller gets a structure that fits or an
 * exception.
 */
#include "assessment/NativeStructure.hh"

#include <exception>

#include "core/io/pdb/pose_io.hh"
#include "startup/Kelvora.hh"

namespace {

// An empty name or UNK says nothing about the residue, so read lets it pass against whatever the
// other side has.
bool named(const std::string& name3) { return !name3.empty() && name3 != "UNK"; }

}  // namespace

NativeStructure NativeStructure::read(const std::string& path, const core::pose::Pose& model) {
  core::pose::Pose pose;
  try {
    // Lives to the end of the try block, so it spans the reading alone.
    QuietSection quiet;
    core::io::pdb::pose_from_pdb(pose, path, false);
  } catch (const std::exception& e) {
    throw NativeUnreadable("cannot read native structure " + path + ": " + e.what());
  }
  // Has to come before the names are compared, as that loop indexes the model with the native's
  // residue numbers.
  if (pose.total_residue() != model.total_residue()) {
    throw NativeMismatch("native structure " + path + " has " + std::to_string(pose.total_residue()) +
                         " residues, the models " + std::to_string(model.total_residue()));
  }
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const std::string& native_name = pose.residue(i).name3();
    const std::string& model_name = model.residue(i).name3();
    if (named(native_name) && named(model_name) && native_name != model_name) {
      throw NativeMismatch("native structure " + path + " has " + native_name + " as residue " + std::to_string(i) +
                           ", the models " + model_name);
    }
  }
  NativeStructure native;
  native.path_ = path;
  native.trace_ = CaTrace(pose);
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    // Asked one residue at a time so that the message can give the number of the first gap.
    if (!native.trace_.complete(i, 1))
      throw NativeMismatch("native structure " + path + " has no CA atom in residue " + std::to_string(i));
  }
  native.letters_ = pose.secstruct();
  return native;
}
