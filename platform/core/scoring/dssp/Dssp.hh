#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/conformation/Atom.hh"
#include "numeric/xyzVector.hh"

namespace core::pose {
class Pose;
}

// Secondary structure after Kabsch and Sander (Biopolymers 22, 1983): the
// electrostatic energy of backbone hydrogen bonds, n-turns, minimal helices,
// bridges and ladders, bends.
namespace core::scoring::dssp {

// A hydrogen bond is a pair whose energy is below this, in kcal/mol.
inline constexpr double hbond_cutoff = -0.5;

// The backbone of one residue as the assignment sees it.
struct BackboneResidue {
  bool complete = false;  // N, CA, C and O all present
  bool starts_chain = false;
  bool proline = false;  // no amide hydrogen, so never a donor
  numeric::xyzVector n, ca, c, o;
};

BackboneResidue backbone_residue(std::span<const conformation::Atom> atoms, bool starts_chain, bool proline);
// The backbone of every residue of a pose; non-protein residues count as incomplete.
std::vector<BackboneResidue> backbone(const pose::Pose& pose);

// Runs of residues with complete backbones joined by peptide bonds: a new
// chain, a residue without a complete backbone, or a C-N distance above
// 2.5 Å between consecutive residues breaks the run.
class ChainSegments {
public:
  explicit ChainSegments(const std::vector<BackboneResidue>& residues);
  std::size_t size() const { return segment_.size(); }
  // True when residues first..last (from 0, first <= last) lie in one run.
  bool joined(std::size_t first, std::size_t last) const {
    return last < segment_.size() && segment_[first] >= 0 && segment_[first] == segment_[last];
  }

private:
  std::vector<long> segment_;  // run number per residue, -1 for an incomplete backbone
};

enum class BridgeType { parallel, antiparallel };

// A bridge between residues i < j (from 0).
struct Bridge {
  std::size_t i = 0;
  std::size_t j = 0;
  BridgeType type = BridgeType::parallel;
  bool operator==(const Bridge&) const = default;
};

// The energies of the pairs of residues that can form a backbone hydrogen
// bond, as Dssp defines them: for each donor the acceptors whose CA atom lies
// closer than 9 Å, found through a grid of the CA atoms, so that memory and
// time grow with the residue count. Pairs not listed have energy 0.
class BondEnergies {
public:
  struct Entry {
    std::size_t acceptor;
    double energy;  // kcal/mol
  };

  BondEnergies(const std::vector<BackboneResidue>& residues, const ChainSegments& segments);

  std::size_t size() const { return starts_.size() - 1; }
  // The pairs of donor, acceptors ascending.
  std::span<const Entry> of_donor(std::size_t donor) const {
    return {entries_.data() + starts_[donor], entries_.data() + starts_[donor + 1]};
  }
  // The energy of the bond from the C=O of acceptor to the N-H of donor.
  double operator()(std::size_t acceptor, std::size_t donor) const;

private:
  std::vector<std::size_t> starts_;  // of each donor's entries, and the end
  std::vector<Entry> entries_;
};

// The hydrogen bonds that count: an N-H bonds to the C=O of at most two
// residues, the two of lowest energy below the threshold (the lower residue
// first on equal energies).
class HydrogenBonds {
public:
  // energy(acceptor, donor) for residues 0..n-1, every pair examined.
  HydrogenBonds(std::size_t n, const std::function<double(std::size_t, std::size_t)>& energy, double threshold);
  // The listed pairs only: a threshold below 0, which the pairs not listed
  // never pass.
  HydrogenBonds(const BondEnergies& energies, double threshold);

  std::size_t size() const { return best_.size(); }
  // Whether the C=O of acceptor bonds to the N-H of donor (indices from 0).
  bool operator()(std::size_t acceptor, std::size_t donor) const {
    return donor < best_.size() && (best_[donor][0] == acceptor || best_[donor][1] == acceptor);
  }
  // The acceptors of donor's bonds, the lower energy first; none in the
  // places of bonds it lacks.
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  const std::array<std::size_t, 2>& acceptors(std::size_t donor) const { return best_[donor]; }

private:
  std::vector<std::array<std::size_t, 2>> best_;
};

// Every bridge, ordered by i then j. Residues i-1..i+1 and j-1..j+1 must lie
// in runs, j > i + 2; parallel: [hbond(i-1, j) and hbond(j, i+1)] or
// [hbond(j-1, i) and hbond(i, j+1)]; antiparallel: [hbond(i, j) and
// hbond(j, i)] or [hbond(i-1, j+1) and hbond(j-1, i+1)]. Each of these needs
// a bond whose donor is i or i + 1 and whose acceptor is j or j - 1, so only
// those partners j are examined.
std::vector<Bridge> find_bridges(const ChainSegments& segments, const HydrogenBonds& hbond);

// The assignment of a chain of residues.
class Dssp {
public:
  explicit Dssp(std::vector<BackboneResidue> residues);
  explicit Dssp(const pose::Pose& pose);

  std::size_t size() const { return residues_.size(); }
  // Energy in kcal/mol of the bond from the C=O of acceptor to the N-H of
  // donor (indices from 0): 27.888 (1/r(ON) + 1/r(CH) - 1/r(OH) - 1/r(CN))
  // in whole cal/mol (rounded to 0.001 kcal/mol), not below -9.9. It is 0 where no bond is possible: a residue without
  // a complete backbone, a donor without amide hydrogen (proline, a chain's first residue, a residue after a break),
  // the donor itself or the residue before it (whose C=O shares the donor's peptide plane), or CA atoms 9 Å or more
  // apart.
  double hbond_energy(std::size_t acceptor, std::size_t donor) const { return energies_(acceptor, donor); }
  // Those energies of all pairs where a bond is possible.
  const BondEnergies& bond_energies() const { return energies_; }
  // Whether the bond counts (HydrogenBonds with the cut-off).
  bool hbond(std::size_t acceptor, std::size_t donor) const { return bonds_(acceptor, donor); }

  // One letter per residue: H (4-helix), G (3-helix), I (5-helix), E (ladder
  // of two or more bridges, bulges included), B (isolated bridge), T
  // (hydrogen-bonded turn), S (bend), '-' for none.
  const std::string& letters() const { return letters_; }

private:
  bool turn(std::size_t n, std::size_t i) const;
  void assign_strands();
  void assign_helix(std::size_t n, char letter, bool overrides);
  void assign_turns_and_bends();

  std::vector<BackboneResidue> residues_;
  ChainSegments segments_;
  BondEnergies energies_;
  HydrogenBonds bonds_;
  std::vector<Bridge> bridges_;
  std::string letters_;
};

// The three-state letter of a DSSP letter: H for H, G and I; E for E and B;
// L for everything else.
char three_state(char dssp_letter);

}  // namespace core::scoring::dssp
