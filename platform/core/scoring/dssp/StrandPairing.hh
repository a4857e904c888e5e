#pragma once

#include <cstddef>
#include <vector>

#include "core/pose/Pose.hh"
#include "utility/Array2D.hh"
#include "utility/vector1.hh"

namespace core::scoring::dssp {

// The backbone hydrogen-bond energies of a pose (kcal/mol, as Dssp computes
// them): matrix(i, j) is the bond from the C=O of residue i, the acceptor, to
// the N-H of residue j, the donor (residues from 1). The matrix is resized to
// n x n; pairs that cannot bond hold 0.
void fill_hbond_bb_pair_score_dssp(const pose::Pose& pose, utility::Array2D<float>& matrix);

// One bridge seen from one of its residues.
struct Pairing {
  std::size_t res1 = 0;  // the residue (from 1)
  std::size_t res2 = 0;  // its partner in the other strand (from 1)
  bool antiparallel = false;

  bool is_parallel() const { return !antiparallel; }
  bool operator==(const Pairing&) const = default;
};

// The bridges of a pose's strands: the pairs of residues whose hydrogen bonds
// in a matrix as fill_hbond_bb_pair_score_dssp fills it (a bond is an energy
// below threshold) form a parallel or antiparallel bridge, the pose's chain
// breaks as in the secondary-structure assignment.
class StrandPairingSet {
public:
  // Raises std::invalid_argument when the matrix is not n x n for the pose's
  // n residues.
  StrandPairingSet(const utility::Array2D<float>& hbonds, float threshold, const pose::Pose& pose);

  // pairs holds every bridge twice, as (a, b) and as (b, a), ordered by a
  // then b.
  void get_beta_pairs(utility::vector1<Pairing>& pairs) const;

private:
  std::vector<Pairing> pairings_;
};

}  // namespace core::scoring::dssp
