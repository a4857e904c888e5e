#include "tools/geometry.hh"

#include <iostream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "common/fatal.hh"
#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/pose/backbone.hh"
#include "utility/fmt.hh"

namespace tools {

namespace {

// Every file read before anything is printed; the first unreadable one ends
// the process as the main program's model loading does.
std::vector<core::pose::Pose> read_models(std::span<const std::string> files) {
  std::vector<core::pose::Pose> poses(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    try {
      core::io::pdb::pose_from_pdb(poses[k], files[k], false);
    } catch (const std::exception& e) {
      fatal_exit("cannot read model " + files[k] + ": " + e.what());
    }
  }
  return poses;
}

}  // namespace

bool secondary_structure(std::span<const std::string> files, std::ostream& out) {
  if (files.empty()) return false;
  const auto poses = read_models(files);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const core::pose::Pose& pose = poses[k];
    const std::size_t n = pose.total_residue();
    if (const auto missing = core::pose::missing_backbone_atom(pose)) {
      std::cerr << "warning: " << core::pose::IncompleteBackbone(files[k], pose, *missing).what()
                << ": its letters are all '-'" << std::endl;
      out << files[k] << '\t' << std::string(n, '-') << '\t' << std::string(n, 'L') << '\n';
      continue;
    }
    std::string letters;
    for (std::size_t i = 1; i <= n; ++i) letters += pose.residue(i).dssp_letter();
    out << files[k] << '\t' << letters << '\t' << pose.secstruct() << '\n';
  }
  return true;
}

bool torsions(std::span<const std::string> files, std::ostream& out) {
  if (files.size() != 1) return false;
  const core::pose::Pose pose = read_models(files).front();
  try {
    core::pose::require_backbone(pose, files.front());
  } catch (const core::pose::IncompleteBackbone& e) {
    fatal_exit(std::string("cannot compute the torsions of ") + e.what());
  }
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    out << i << '\t' << pose.residue(i).name1() << '\t' << utility::fmt::F(0, 3, pose.phi(i)) << '\t'
        << utility::fmt::F(0, 3, pose.psi(i)) << '\t' << utility::fmt::F(0, 3, pose.omega(i)) << '\n';
  }
  return true;
}

}  // namespace tools
