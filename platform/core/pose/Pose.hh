#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/conformation/Residue.hh"

namespace core::pose {

// A structure as a value: residues numbered from 1. Copies are independent;
// they share only the atoms of their residues, which never change: setting a
// torsion gives the pose atoms of its own.
class Pose {
public:
  Pose() = default;
  // Residues start..end of source (none when end < start), renumbered from 1.
  // Raises std::out_of_range when a non-empty range reaches outside source.
  Pose(const Pose& source, std::size_t start, std::size_t end);

  std::size_t total_residue() const { return residues_.size(); }
  // Room for n residues, so that appending them one by one moves none.
  void reserve(std::size_t n) { residues_.reserve(n); }
  bool empty() const { return residues_.empty(); }
  // Raises std::out_of_range for i outside 1..total_residue().
  const conformation::Residue& residue(std::size_t i) const {
    if (i == 0 || i > residues_.size()) missing_residue(i);
    return residues_[i - 1];
  }

  // One-letter codes of all residues in order.
  std::string sequence() const;

  // The secondary structure the pose carries, one letter per residue: H for
  // a DSSP helix (H, G, I), E for a strand residue (E, B), L for anything
  // else. A residue's letter is the one it has in the structure its atoms
  // belong to: a pose cut from a pose keeps the letters of the whole source,
  // a pose built from a sequence or whose torsions were set has those of its
  // own atoms. Assigned the first time any residue of a structure is asked.
  std::string secstruct() const;
  char secstruct(std::size_t i) const;

  // Backbone torsions of residue i in degrees, in (-180, 180], by the IUPAC
  // definitions: phi C(i-1)-N-CA-C, psi N-CA-C-N(i+1), omega
  // CA-C-N(i+1)-CA(i+1). A torsion that no atoms express (at a chain end, or
  // with a backbone atom missing) reads back the value last set through its
  // setter on this pose or a pose it was copied from, 0.0 before any set.
  // Raise std::out_of_range for i outside 1..total_residue().
  double phi(std::size_t i) const { return torsion(i, Torsion::phi); }
  double psi(std::size_t i) const { return torsion(i, Torsion::psi); }
  double omega(std::size_t i) const { return torsion(i, Torsion::omega); }

  // Turn the chain about the torsion's bond until the torsion reads degrees:
  // every atom on the C-terminal side of the bond, up to the end of residue
  // i's chain, moves rigidly, the rest stays, so no bond length or angle
  // changes (except a proline ring's N-CD bond under set_phi). A torsion that
  // no atoms express only keeps the value.
  void set_phi(std::size_t i, double degrees) { set_torsion(i, Torsion::phi, degrees); }
  void set_psi(std::size_t i, double degrees) { set_torsion(i, Torsion::psi, degrees); }
  void set_omega(std::size_t i, double degrees) { set_torsion(i, Torsion::omega, degrees); }

  // Appends a residue as the last one; its position is set to the new count.
  // Its chain number is that of the residue before it, plus one when its PDB
  // chain id differs from that residue's or when starts_new_chain is set
  // (chains that share an id, such as blank ones); the first chain is 1.
  void append_residue(conformation::Residue residue, bool starts_new_chain = false);

  // Writes the pose as a PDB file (ATOM, TER and END records, residues
  // labelled as in the file they were read from, atom serials from 1). The
  // file appears complete or not at all: it is written under a temporary
  // name in the same folder and renamed. Raises std::runtime_error naming the
  // file when it cannot be written. The tag is the model tag of the caller's
  // interface; a single-model file does not record it.
  void dump_pdb(const std::string& file_name, const std::string& tag = "1") const;
  // The same for the window of residues first..last (from 1, inclusive) that
  // pose_from_pose would cut from this pose, without cutting it.
  void dump_pdb(const std::string& file_name, std::size_t first, std::size_t last) const;

private:
  enum class Torsion { phi, psi, omega };
  struct HeldTorsion {
    std::size_t residue;
    Torsion torsion;
    double degrees;
  };

  [[noreturn]] void missing_residue(std::size_t i) const;
  double torsion(std::size_t i, Torsion torsion) const;
  void set_torsion(std::size_t i, Torsion torsion, double degrees);
  // The four atoms of the torsion, empty when they are not all there.
  std::optional<std::array<numeric::xyzVector, 4>> torsion_atoms(std::size_t i, Torsion torsion) const;
  // Rotates the atoms on the C-terminal side of the torsion's bond into a new store.
  void rotate_downstream(std::size_t i, Torsion torsion, const std::array<numeric::xyzVector, 4>& atoms,
                         double degrees);

  std::vector<conformation::Residue> residues_;
  // Values of torsions that no atoms express, as set.
  std::vector<HeldTorsion> held_torsions_;
};

}  // namespace core::pose
