#include "core/chemical/pose_from_sequence.hh"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "core/chemical/amino_acids.hh"
#include "numeric/geometry.hh"

namespace core::chemical {

namespace {

// Engh and Huber (1991), Å and degrees.
constexpr double n_ca = 1.458;
constexpr double ca_c = 1.525;
constexpr double c_n = 1.329;
constexpr double c_o = 1.231;
constexpr double ca_cb = 1.530;
constexpr double n_ca_c = 111.2;
constexpr double ca_c_n = 116.2;
constexpr double c_n_ca = 121.7;
constexpr double ca_c_o = 120.1;
constexpr double n_ca_cb = 110.5;
constexpr double c_ca_cb = 110.1;

constexpr double extended_phi = -150.0;
constexpr double extended_psi = 150.0;
constexpr double extended_omega = 180.0;

struct CentroidDistance {
  char code;
  double distance;
};

// Median CA-CEN distance (Å), CEN being the mean of the side-chain heavy
// atoms with CB as the centroid conversion places it, over the residues of
// the heavy-atom models of three real ensembles (a decoy set, an NMR ensemble
// and a set of predicted models: 1,797 models, 2,272 to 34,523 residues per
// amino acid). Histidine, absent there, has the distance of its side chain
// built with ideal geometry (the same construction gives 3.40 for
// phenylalanine, measured 3.41).
constexpr CentroidDistance centroid_distances[] = {
    {'A', 1.53}, {'C', 2.06}, {'D', 2.48}, {'E', 3.30}, {'F', 3.41}, {'G', 0.00}, {'H', 3.16},
    {'I', 2.40}, {'K', 3.56}, {'L', 2.62}, {'M', 3.13}, {'N', 2.49}, {'P', 1.88}, {'Q', 3.37},
    {'R', 4.50}, {'S', 1.90}, {'T', 1.94}, {'V', 1.96}, {'W', 3.89}, {'Y', 3.78},
};

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// CB from the backbone: N-CA-CB and C-CA-CB at their ideal angles, on the
// side of the N-CA-C plane that makes the residue an L amino acid.
numeric::xyzVector beta_carbon(const numeric::xyzVector& n, const numeric::xyzVector& ca, const numeric::xyzVector& c) {
  const numeric::xyzVector u = (n - ca).normalized();
  const numeric::xyzVector v = (c - ca).normalized();
  const numeric::xyzVector w = u.cross(v).normalized();
  const double uv = u.dot(v);
  const double cos_a = std::cos(radians(n_ca_cb));
  const double cos_b = std::cos(radians(c_ca_cb));
  const double alpha = (cos_a - cos_b * uv) / (1.0 - uv * uv);
  const double beta = (cos_b - cos_a * uv) / (1.0 - uv * uv);
  const numeric::xyzVector in_plane = u * alpha + v * beta;
  const double gamma = std::sqrt(1.0 - in_plane.dot(in_plane));
  return ca + (in_plane + w * gamma) * ca_cb;
}

}  // namespace

double centroid_distance(char code) {
  for (const auto& entry : centroid_distances)
    if (entry.code == code) return entry.distance;
  throw std::invalid_argument(std::string("no centroid distance for '") + code + "'");
}

void make_pose_from_sequence(pose::Pose& pose, const std::string& sequence, const ResidueTypeSet& residue_set, bool) {
  if (!residue_set.is_centroid())
    throw std::invalid_argument("make_pose_from_sequence builds centroid residues only, not residue type set \"" +
                                residue_set.name() + "\"");
  std::vector<AminoAcid> amino_acids;
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    const auto amino_acid = amino_acid_for_code(sequence[k]);
    if (!amino_acid)
      throw std::invalid_argument(std::string("make_pose_from_sequence: '") + sequence[k] + "' at position " +
                                  std::to_string(k + 1) + " of the sequence is not an amino acid");
    amino_acids.push_back(*amino_acid);
  }

  std::vector<std::vector<conformation::Atom>> atoms(amino_acids.size());
  numeric::xyzVector n(0.0, 0.0, 0.0);
  numeric::xyzVector ca(n_ca, 0.0, 0.0);
  const double theta = radians(180.0 - n_ca_c);
  numeric::xyzVector c = ca + numeric::xyzVector(std::cos(theta), std::sin(theta), 0.0) * ca_c;
  for (std::size_t k = 0; k < amino_acids.size(); ++k) {
    // The next residue's N (or, after the last residue, where it would be)
    // places this residue's O in the peptide plane.
    const numeric::xyzVector next_n = numeric::place_atom(n, ca, c, c_n, ca_c_n, extended_psi);
    const numeric::xyzVector o = numeric::place_atom(next_n, ca, c, c_o, ca_c_o, 180.0);
    auto& residue = atoms[k];
    residue.emplace_back("N", "N", n);
    residue.emplace_back("CA", "C", ca);
    residue.emplace_back("C", "C", c);
    residue.emplace_back("O", "O", o);
    const char code = amino_acids[k].name1;
    if (code == 'G') {
      residue.emplace_back("CEN", "X", ca);
    } else {
      const numeric::xyzVector cb = beta_carbon(n, ca, c);
      residue.emplace_back("CB", "C", cb);
      residue.emplace_back("CEN", "X", ca + (cb - ca).normalized() * centroid_distance(code));
    }
    const numeric::xyzVector next_ca = numeric::place_atom(ca, c, next_n, n_ca, c_n_ca, extended_omega);
    const numeric::xyzVector next_c = numeric::place_atom(c, next_n, next_ca, ca_c, n_ca_c, extended_phi);
    n = next_n;
    ca = next_ca;
    c = next_c;
  }

  const auto store = conformation::shared_atom_store(std::move(atoms), sequence);
  pose::Pose built;
  built.reserve(amino_acids.size());
  for (std::size_t k = 0; k < amino_acids.size(); ++k)
    built.append_residue(conformation::Residue(std::string(amino_acids[k].name3), amino_acids[k].name1, true, store[k],
                                               {"A", static_cast<int>(k + 1), ' '}));
  // Chain ends keep the extended values too.
  if (!built.empty()) {
    built.set_phi(1, extended_phi);
    built.set_psi(built.total_residue(), extended_psi);
    built.set_omega(built.total_residue(), extended_omega);
  }
  pose = std::move(built);
}

void make_pose_from_sequence(pose::Pose& pose, const std::string& sequence, ResidueTypeSetCAP residue_set,
                             bool add_termini) {
  if (!residue_set) throw std::invalid_argument("make_pose_from_sequence without a residue type set");
  make_pose_from_sequence(pose, sequence, *residue_set, add_termini);
}

}  // namespace core::chemical
