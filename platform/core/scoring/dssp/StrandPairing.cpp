/*
 * Turns a pose's backbone hydrogen bonds into a sorted list of bridged residue pairs. Bond
 * energies go into a dense matrix; the constructor thresholds such a matrix, finds the bridges and
 * stores both directions, which get_beta_pairs copies out. Matrix and pairings count residues from
 * 1, the bond and bridge code from 0, hence the + 1 at each crossing.
 */
#include "core/scoring/dssp/StrandPairing.hh"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/scoring/dssp/Dssp.hh"

namespace core::scoring::dssp {

void fill_hbond_bb_pair_score_dssp(const pose::Pose& pose, utility::Array2D<float>& matrix) {
  const Dssp assignment(pose);
  const BondEnergies& energies = assignment.bond_energies();
  const std::size_t n = assignment.size();
  matrix.dimension(n, n, 0.0f);
  // Energies are listed by donor, but the acceptor is the row: acceptor 4 and donor 0 go to
  // matrix(5, 1).
  for (std::size_t donor = 0; donor < n; ++donor)
    for (const BondEnergies::Entry& pair : energies.of_donor(donor))
      matrix(pair.acceptor + 1, donor + 1) = static_cast<float>(pair.energy);
}

StrandPairingSet::StrandPairingSet(const utility::Array2D<float>& hbonds, float threshold, const pose::Pose& pose) {
  const std::size_t n = pose.total_residue();
  // Without this check a larger matrix would be read in part and pass unnoticed.
  if (hbonds.size1() != n || hbonds.size2() != n)
    throw std::invalid_argument("hydrogen-bond matrix of " + std::to_string(hbonds.size1()) + " x " +
                                std::to_string(hbonds.size2()) + " for a pose of " + std::to_string(n) + " residues");
  const ChainSegments segments(backbone(pose));
  const HydrogenBonds hbond(
      n, [&hbonds](std::size_t acceptor, std::size_t donor) { return hbonds(acceptor + 1, donor + 1); }, threshold);
  for (const Bridge& bridge : find_bridges(segments, hbond)) {
    const bool antiparallel = bridge.type == BridgeType::antiparallel;
    pairings_.push_back({bridge.i + 1, bridge.j + 1, antiparallel});
    pairings_.push_back({bridge.j + 1, bridge.i + 1, antiparallel});
  }
  std::sort(pairings_.begin(), pairings_.end(),
            [](const Pairing& a, const Pairing& b) { return a.res1 != b.res1 ? a.res1 < b.res1 : a.res2 < b.res2; });
}

void StrandPairingSet::get_beta_pairs(utility::vector1<Pairing>& pairs) const {
  pairs.clear();
  for (const Pairing& pairing : pairings_) pairs.push_back(pairing);
}

}  // namespace core::scoring::dssp
