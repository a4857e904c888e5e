/*
 * Assigns a secondary structure letter to each residue from the backbone coordinates. Data flows
 * one way: residues are reduced to their N, CA, C and O positions, split into unbroken runs,
 * turned into a sparse table of hydrogen bond energies, cut down to at most two bonds per donor,
 * and searched for bridges. The Dssp constructor runs these stages and then writes the letters, in
 * an order that decides which assignment wins. Indices count from 0 here, while the pose counts
 * from 1.
 */
#include "core/scoring/dssp/Dssp.hh"

#include <algorithm>
#include <cmath>

#include "core/pose/Pose.hh"
#include "numeric/PointGrid.hh"
#include "numeric/geometry.hh"

namespace core::scoring::dssp {

namespace {

constexpr double max_peptide_bond = 2.5;  // Å, C(i-1)-N(i)
constexpr double max_ca_distance = 9.0;   // Å, pairs farther apart are not examined
constexpr double coupling = 27.888;       // 0.42 e * 0.20 e * 332 kcal Å / (mol e^2)
constexpr double min_energy = -9.9;       // kcal/mol, close contacts
constexpr double min_contact = 0.5;       // Å, H-O distances below count as close contacts
constexpr double bend_angle = 70.0;       // degrees

// Consecutive bridges of one type, the residues they span on both strands
// (a bulge's residues included once ladders are joined across it).
struct Ladder {
  BridgeType type;
  std::size_t i_first, i_last, j_first, j_last;
  std::size_t bridges;
};

// The two lowest energies below the threshold met so far, the earlier
// acceptor kept on equal energies.
class LowestTwo {
public:
  explicit LowestTwo(double threshold) : energy_{threshold, threshold} {}

  // Both slots start at the threshold and the comparisons are strict, so an energy equal to the
  // threshold is refused. With -0.5, offers of -1.0, -2.0 and -1.0 leave the second acceptor first
  // and the first one second; the third only ties and is dropped. One object serves one donor, and
  // best must be the same array on each call.
  void offer(std::size_t acceptor, double energy, std::array<std::size_t, 2>& best) {
    if (energy < energy_[0]) {
      energy_[1] = energy_[0];
      best[1] = best[0];
      energy_[0] = energy;
      best[0] = acceptor;
    } else if (energy < energy_[1]) {
      energy_[1] = energy;
      best[1] = acceptor;
    }
  }

private:
  double energy_[2];
};

}  // namespace

BackboneResidue backbone_residue(std::span<const conformation::Atom> atoms, bool starts_chain, bool proline) {
  BackboneResidue residue;
  residue.starts_chain = starts_chain;
  residue.proline = proline;
  // The flags make the first atom of each name win when a name occurs twice. A position whose atom
  // is absent keeps its default value, so it must not be read unless complete is set.
  bool n = false, ca = false, c = false, o = false;
  for (const auto& atom : atoms) {
    const std::string& name = atom.name();
    if (!n && name == "N") {
      residue.n = atom.xyz();
      n = true;
    } else if (!ca && name == "CA") {
      residue.ca = atom.xyz();
      ca = true;
    } else if (!c && name == "C") {
      residue.c = atom.xyz();
      c = true;
    } else if (!o && name == "O") {
      residue.o = atom.xyz();
      o = true;
    }
  }
  residue.complete = n && ca && c && o;
  return residue;
}

std::vector<BackboneResidue> backbone(const pose::Pose& pose) {
  std::vector<BackboneResidue> residues;
  residues.reserve(pose.total_residue());
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    const bool starts_chain = i == 1 || residue.chain() != pose.residue(i - 1).chain();
    residues.push_back(backbone_residue(residue.atoms(), starts_chain, residue.name1() == 'P'));
    // Marking it incomplete keeps the residue's index but takes it out of the runs, the acceptors
    // and the donors, even when it has atoms with the four names.
    if (!residue.is_protein()) residues.back().complete = false;
  }
  return residues;
}

// Run numbers rise along the sequence and a break never returns to an earlier number, so equal
// numbers at both ends prove that everything between is connected. Two complete residues, an
// incomplete one and another complete one give 0, 0, -1, 1.
ChainSegments::ChainSegments(const std::vector<BackboneResidue>& residues) : segment_(residues.size(), -1) {
  long run = -1;
  for (std::size_t k = 0; k < residues.size(); ++k) {
    if (!residues[k].complete) continue;
    const bool continues = k > 0 && !residues[k].starts_chain && residues[k - 1].complete &&
                           numeric::distance(residues[k - 1].c, residues[k].n) <= max_peptide_bond;
    if (!continues) ++run;
    segment_[k] = run;
  }
}

BondEnergies::BondEnergies(const std::vector<BackboneResidue>& residues, const ChainSegments& segments) {
  const std::size_t n = residues.size();
  // The acceptors: residues with a complete backbone, found by their CA.
  std::vector<std::size_t> acceptor_residue;
  std::vector<numeric::xyzVector> acceptor_ca;
  for (std::size_t k = 0; k < n; ++k) {
    if (!residues[k].complete) continue;
    acceptor_residue.push_back(k);
    acceptor_ca.push_back(residues[k].ca);
  }
  const numeric::PointGrid grid(acceptor_ca, max_ca_distance);

  // The entries of donor d lie in entries_ from starts_[d] up to starts_[d + 1]. A residue that
  // cannot donate still pushes an offset, which gives it an empty range and keeps the indices
  // aligned.
  starts_.reserve(n + 1);
  starts_.push_back(0);
  std::vector<std::size_t> near;
  for (std::size_t donor = 0; donor < n; ++donor) {
    const BackboneResidue& d = residues[donor];
    // Being joined also guarantees that the preceding residue has the C and O from which the
    // hydrogen is placed.
    if (donor > 0 && !d.proline && segments.joined(donor - 1, donor)) {
      // The amide hydrogen, 1 Å from N along the preceding residue's O->C direction.
      const BackboneResidue& previous = residues[donor - 1];
      const numeric::xyzVector h = d.n + (previous.c - previous.o).normalized();
      near.clear();
      grid.near(d.ca, near);
      // The grid returns indices into acceptor_ca. The loop applies the strict distance limit and
      // overwrites near in place with residue indices; kept never passes the read position, so no
      // unread value is lost.
      std::size_t kept = 0;
      for (const std::size_t k : near)
        if (numeric::distance(acceptor_ca[k], d.ca) < max_ca_distance) near[kept++] = acceptor_residue[k];
      near.resize(kept);
      // The ascending order is needed by the binary search in operator() and settles equal
      // energies in favour of the lower residue.
      std::sort(near.begin(), near.end());
      for (const std::size_t acceptor : near) {
        const BackboneResidue& a = residues[acceptor];
        if (acceptor == donor || acceptor + 1 == donor) continue;
        const double r_oh = numeric::distance(a.o, h);
        double e = min_energy;
        // Below min_contact the term 1 / r_oh would grow without bound, so such pairs keep the
        // floor energy.
        if (r_oh >= min_contact) {
          const double r_on = numeric::distance(a.o, d.n);
          const double r_ch = numeric::distance(a.c, h);
          const double r_cn = numeric::distance(a.c, d.n);
          // Kept in whole cal/mol, as the assignment has always counted them.
          const double exact = coupling * (1.0 / r_on + 1.0 / r_ch - 1.0 / r_oh - 1.0 / r_cn);
          // Distances of 3.0 (O-N), 3.0 (C-H), 2.0 (O-H) and 4.0 (C-N) give 27.888 * (-1/12) =
          // -2.324.
          e = std::max(min_energy, std::round(exact * 1000.0) / 1000.0);
        }
        entries_.push_back({acceptor, e});
      }
    }
    starts_.push_back(entries_.size());
  }
}

// Pairs that were not stored, and donors past the end, read as 0.
double BondEnergies::operator()(std::size_t acceptor, std::size_t donor) const {
  if (donor >= size()) return 0.0;
  const auto pairs = of_donor(donor);
  const auto found = std::lower_bound(pairs.begin(), pairs.end(), acceptor,
                                      [](const Entry& pair, std::size_t wanted) { return pair.acceptor < wanted; });
  return found != pairs.end() && found->acceptor == acceptor ? found->energy : 0.0;
}

HydrogenBonds::HydrogenBonds(std::size_t n, const std::function<double(std::size_t, std::size_t)>& energy,
                             double threshold)
    : best_(n, {none, none}) {
  for (std::size_t donor = 0; donor < n; ++donor) {
    LowestTwo lowest(threshold);
    for (std::size_t acceptor = 0; acceptor < n; ++acceptor)
      lowest.offer(acceptor, energy(acceptor, donor), best_[donor]);
  }
}

HydrogenBonds::HydrogenBonds(const BondEnergies& energies, double threshold) : best_(energies.size(), {none, none}) {
  for (std::size_t donor = 0; donor < energies.size(); ++donor) {
    LowestTwo lowest(threshold);
    for (const BondEnergies::Entry& pair : energies.of_donor(donor))
      lowest.offer(pair.acceptor, pair.energy, best_[donor]);
  }
}

std::vector<Bridge> find_bridges(const ChainSegments& segments, const HydrogenBonds& hbond) {
  std::vector<Bridge> bridges;
  const std::size_t n = segments.size();
  std::vector<std::size_t> partners;
  // The bounds keep i - 1 and i + 1 inside the chain, because the bond patterns below look at both
  // neighbours.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!segments.joined(i - 1, i + 1)) continue;
    partners.clear();
    for (const std::size_t donor : {i, i + 1})
      for (const std::size_t acceptor : hbond.acceptors(donor))
        if (acceptor != HydrogenBonds::none)
          for (const std::size_t j : {acceptor, acceptor + 1})
            if (j >= i + 3 && j + 1 < n) partners.push_back(j);
    // Several bonds can propose the same partner; without removing duplicates one bridge would be
    // listed twice and counted twice in its ladder.
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    for (const std::size_t j : partners) {
      if (!segments.joined(j - 1, j + 1)) continue;
      // Parallel is tested first, so a pair that meets both patterns is recorded once, as
      // parallel.
      if ((hbond(i - 1, j) && hbond(j, i + 1)) || (hbond(j - 1, i) && hbond(i, j + 1)))
        bridges.push_back({i, j, BridgeType::parallel});
      else if ((hbond(i, j) && hbond(j, i)) || (hbond(i - 1, j + 1) && hbond(j - 1, i + 1)))
        bridges.push_back({i, j, BridgeType::antiparallel});
    }
  }
  return bridges;
}

Dssp::Dssp(const pose::Pose& pose) : Dssp(backbone(pose)) {}

// Each member is built from the ones before it, so their declaration order in the class must stay
// residues, segments, energies, bonds, bridges, letters.
Dssp::Dssp(std::vector<BackboneResidue> residues)
    : residues_(std::move(residues)),
      segments_(residues_),
      energies_(residues_, segments_),
      bonds_(energies_, hbond_cutoff),
      bridges_(find_bridges(segments_, bonds_)),
      letters_(residues_.size(), '-') {
  assign_strands();
  // Priority: H over the strand letters, which are over G, which is over I;
  // a 3- or 5-helix is only placed where all its residues are still free.
  assign_helix(4, 'H', true);
  assign_helix(3, 'G', false);
  assign_helix(5, 'I', false);
  assign_turns_and_bends();
}

// An n-turn at i is a bond from the C=O of i to the N-H of i + n, with no chain break between
// them.
bool Dssp::turn(std::size_t n, std::size_t i) const {
  return i + n < size() && segments_.joined(i, i + n) && hbond(i, i + n);
}

void Dssp::assign_strands() {
  // Consecutive bridges of one type form a ladder.
  std::vector<Ladder> ladders;
  for (const Bridge& bridge : bridges_) {
    // On the second strand a parallel ladder grows upwards and an antiparallel one downwards:
    // after bridge (4, 20), the parallel continuation is (5, 21) and the antiparallel one is (5,
    // 19).
    const auto extends = [&bridge, this](const Ladder& ladder) {
      if (ladder.type != bridge.type || bridge.i != ladder.i_last + 1 || !segments_.joined(ladder.i_last, bridge.i))
        return false;
      if (bridge.type == BridgeType::parallel)
        return bridge.j == ladder.j_last + 1 && segments_.joined(ladder.j_last, bridge.j);
      return bridge.j + 1 == ladder.j_first && segments_.joined(bridge.j, ladder.j_first);
    };
    // The search runs from the newest ladder back, so the latest one that fits takes the bridge.
    const auto found = std::find_if(ladders.rbegin(), ladders.rend(), extends);
    if (found == ladders.rend()) {
      ladders.push_back({bridge.type, bridge.i, bridge.i, bridge.j, bridge.j, 1});
      continue;
    }
    found->i_last = bridge.i;
    if (bridge.type == BridgeType::parallel)
      found->j_last = bridge.j;
    else
      found->j_first = bridge.j;
    ++found->bridges;
  }

  // Ladders of one type joined across a bulge: a gap of at most one extra
  // residue on one strand and at most four on the other.
  for (std::size_t a = 0; a < ladders.size(); ++a) {
    for (std::size_t b = a + 1; b < ladders.size();) {
      Ladder& first = ladders[a];
      const Ladder& second = ladders[b];
      bool bulge = false;
      if (first.type == second.type && second.i_first > first.i_last &&
          segments_.joined(std::min(first.i_first, second.i_first), std::max(first.i_last, second.i_last)) &&
          segments_.joined(std::min(first.j_first, second.j_first), std::max(first.j_last, second.j_last))) {
        // Gaps are index differences, so 1 means adjacent residues, 2 one residue between and 5
        // four between. Parallel ladders 3..5 with 20..22 and 7..8 with 27..28 have gaps 2 and 5
        // and merge into 3..8 with 20..28. A negative gap_j means the second strands overlap or
        // run the wrong way.
        const long gap_i = static_cast<long>(second.i_first) - static_cast<long>(first.i_last);
        const long gap_j = first.type == BridgeType::parallel
                               ? static_cast<long>(second.j_first) - static_cast<long>(first.j_last)
                               : static_cast<long>(first.j_first) - static_cast<long>(second.j_last);
        bulge = gap_j >= 0 && ((gap_i < 3 && gap_j < 6) || (gap_i < 6 && gap_j < 3));
      }
      if (!bulge) {
        ++b;
        continue;
      }
      first.i_last = second.i_last;
      first.j_first = std::min(first.j_first, second.j_first);
      first.j_last = std::max(first.j_last, second.j_last);
      first.bridges += second.bridges;
      // b stays put, since the next ladder has moved into its place and must be compared with the
      // enlarged first. The erase invalidates second, which is bound again on the next pass.
      ladders.erase(ladders.begin() + static_cast<long>(b));
    }
  }

  for (const Ladder& ladder : ladders) {
    // The count includes bridges gained by merging, so two single bridges joined across a bulge
    // become E, with the residues between them.
    if (ladder.bridges < 2) continue;
    std::fill(letters_.begin() + static_cast<long>(ladder.i_first),
              letters_.begin() + static_cast<long>(ladder.i_last) + 1, 'E');
    std::fill(letters_.begin() + static_cast<long>(ladder.j_first),
              letters_.begin() + static_cast<long>(ladder.j_last) + 1, 'E');
  }
  for (const Ladder& ladder : ladders) {
    if (ladder.bridges != 1) continue;
    for (const std::size_t k : {ladder.i_first, ladder.j_first})
      if (letters_[k] != 'E') letters_[k] = 'B';
  }
}

// Two consecutive turns, at i - 1 and i, make a minimal helix over residues i..i + n - 1: 4-turns
// at 4 and 5 label residues 5 to 8. Accepting the letter itself as free lets overlapping minimal
// helices grow into a longer one.
void Dssp::assign_helix(std::size_t n, char letter, bool overrides) {
  for (std::size_t i = 1; i + n <= size(); ++i) {
    if (!turn(n, i - 1) || !turn(n, i)) continue;
    const auto first = letters_.begin() + static_cast<long>(i);
    const auto last = first + static_cast<long>(n);
    if (!overrides && !std::all_of(first, last, [letter](char c) { return c == '-' || c == letter; })) continue;
    std::fill(first, last, letter);
  }
}

void Dssp::assign_turns_and_bends() {
  for (std::size_t i = 0; i < size(); ++i) {
    if (letters_[i] != '-') continue;
    bool in_turn = false;
    for (std::size_t n = 3; n <= 5 && !in_turn; ++n)
      for (std::size_t k = 1; k < n && k <= i && !in_turn; ++k) in_turn = turn(n, i - k);
    if (in_turn) {
      letters_[i] = 'T';
      continue;
    }
    if (i >= 2 && i + 2 < size() && segments_.joined(i - 2, i + 2)) {
      // Kappa is the change of direction of the CA trace at i: 0 when the three atoms lie on a
      // line, and above 70 when their angle is below 110 degrees.
      const double kappa = 180.0 - numeric::angle_degrees(residues_[i - 2].ca, residues_[i].ca, residues_[i + 2].ca);
      if (kappa > bend_angle) letters_[i] = 'S';
    }
  }
}

// Turns, bends, '-' and unknown letters fall through to L.
char three_state(char dssp_letter) {
  switch (dssp_letter) {
    case 'H':
    case 'G':
    case 'I':
      return 'H';
    case 'E':
    case 'B':
      return 'E';
    default:
      return 'L';
  }
}

}  // namespace core::scoring::dssp
