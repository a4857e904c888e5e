/*
 * Prints two tab-separated views of the geometry poses carry: secondary structure strings for a
 * list of PDB files, and backbone torsion angles for one file. Both load their input through
 * read_models before they write rows, so a failed read throws with nothing on out. They part ways
 * on an incomplete backbone: the first warns on std::cerr and goes on with placeholder letters,
 * the second throws.
 */
#include "tools/geometry.hh"

#include <iostream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/pose/backbone.hh"
#include "utility/fmt.hh"

namespace tools {

namespace {

// Every file read before anything is printed; the first unreadable one ends
// the process as the main program's model loading does.
std::vector<core::pose::Pose> read_models(const std::vector<std::string>& files) {
  std::vector<core::pose::Pose> poses(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    try {
      core::io::pdb::pose_from_pdb(poses[k], files[k], false);
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot read model " + files[k] + ": " + e.what());
    }
  }
  return poses;
}

}  // namespace

void secondary_structure(const Command& command, std::ostream& out) {
  const std::vector<std::string>& files = command.positional;
  if (files.empty()) throw OptionError("ss needs one or more FILE arguments");
  const auto poses = read_models(files);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const core::pose::Pose& pose = poses[k];
    const std::size_t n = pose.total_residue();
    // One missing backbone atom blanks the whole row, not just its residue: a pose of 3 residues
    // gives "---" and "LLL". The row is still printed, so the output keeps one line per input
    // file.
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
}

void torsions(const Command& command, std::ostream& out) {
  const std::vector<std::string>& files = command.positional;
  if (files.size() != 1) throw OptionError("torsions needs exactly one FILE argument");
  // Copied out of the temporary vector; a reference to front() would dangle after this statement.
  const core::pose::Pose pose = read_models(files).front();
  try {
    core::pose::require_backbone(pose, files.front());
  } catch (const core::pose::IncompleteBackbone& e) {
    throw std::runtime_error(std::string("cannot compute the torsions of ") + e.what());
  }
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    out << i << '\t' << pose.residue(i).name1() << '\t' << utility::fmt::F(0, 3, pose.phi(i)) << '\t'
        << utility::fmt::F(0, 3, pose.psi(i)) << '\t' << utility::fmt::F(0, 3, pose.omega(i)) << '\n';
  }
}

}  // namespace tools
