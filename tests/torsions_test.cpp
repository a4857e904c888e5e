#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/chemical/pose_from_sequence.hh"
#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/scoring/dssp/Dssp.hh"
#include "core/scoring/rms_util.hh"
#include "numeric/geometry.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using core::pose::Pose;
using numeric::xyzVector;

Pose read(const fs::path& path) {
  Pose pose;
  core::io::pdb::pose_from_pdb(pose, path.string(), false);
  return pose;
}

Pose model(const std::string& set, const std::string& name) {
  return read(test_support::shared_data() / set / "models" / name);
}

std::vector<fs::path> model_files(const std::string& set) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(test_support::shared_data() / set / "models"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

Pose centroid_chain(const std::string& sequence) {
  Pose pose;
  core::chemical::make_pose_from_sequence(
      pose, sequence, core::chemical::ChemicalManager::get_instance()->residue_type_set(core::chemical::CENTROID),
      true);
  return pose;
}

std::vector<std::array<double, 3>> ca_coordinates(const Pose& pose) {
  std::vector<std::array<double, 3>> points;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& p = pose.residue(i).xyz(pose.residue(i).atom_index("CA"));
    points.push_back({p.x(), p.y(), p.z()});
  }
  return points;
}

// Every atom of the pose in residue order.
std::vector<xyzVector> all_atoms(const Pose& pose) {
  std::vector<xyzVector> atoms;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i)
    for (const auto& atom : pose.residue(i).atoms()) atoms.push_back(atom.xyz());
  return atoms;
}

// Pairs of atoms closer than a covalent bond reaches (1.2 Å with a
// hydrogen, 1.9 Å otherwise) and the angles they form.
struct Bonds {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::array<std::size_t, 3>> angles;
};

Bonds bonds_of(const Pose& pose) {
  std::vector<bool> hydrogen;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i)
    for (const auto& atom : pose.residue(i).atoms()) hydrogen.push_back(atom.is_hydrogen());
  const auto atoms = all_atoms(pose);
  Bonds bonds;
  std::vector<std::vector<std::size_t>> neighbours(atoms.size());
  for (std::size_t a = 0; a < atoms.size(); ++a)
    for (std::size_t b = a + 1; b < atoms.size(); ++b)
      if (numeric::distance(atoms[a], atoms[b]) < (hydrogen[a] || hydrogen[b] ? 1.2 : 1.9)) {
        bonds.pairs.push_back({a, b});
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
      }
  for (std::size_t centre = 0; centre < atoms.size(); ++centre)
    for (std::size_t x = 0; x < neighbours[centre].size(); ++x)
      for (std::size_t y = x + 1; y < neighbours[centre].size(); ++y)
        bonds.angles.push_back({neighbours[centre][x], centre, neighbours[centre][y]});
  return bonds;
}

// The model's torsions set residue by residue on a centroid chain of the
// window's sequence read back within 1e-6 degrees, chain ends included; the
// chain's CA-RMSD to the real window, over every 9-residue window of every
// model of an NMR ensemble, stays below 0.5 Å in the median (the platform's
// CA_rmsd against an independent superposition).
TEST(Torsions, RoundTripOnWindowsOfARealEnsemble) {
  constexpr std::size_t length = 9;
  std::vector<double> rmsds;
  double worst_readback = 0.0;
  double worst_rmsd_disagreement = 0.0;
  for (const auto& file : model_files("ubq_nmr_398")) {
    const Pose pose = read(file);
    for (std::size_t start = 1; start + length - 1 <= pose.total_residue(); ++start) {
      const Pose window(pose, start, start + length - 1);
      Pose built = centroid_chain(window.sequence());
      for (std::size_t i = 1; i <= length; ++i) {
        built.set_phi(i, pose.phi(start + i - 1));
        built.set_psi(i, pose.psi(start + i - 1));
        built.set_omega(i, pose.omega(start + i - 1));
      }
      for (std::size_t i = 1; i <= length; ++i) {
        const std::size_t k = start + i - 1;
        for (const double d : {built.phi(i) - pose.phi(k), built.psi(i) - pose.psi(k), built.omega(i) - pose.omega(k)})
          worst_readback = std::max(worst_readback, std::fabs(std::remainder(d, 360.0)));
      }
      const double rmsd = core::scoring::CA_rmsd(built, window);
      const double reference = test_support::kabsch_rmsd(ca_coordinates(window), ca_coordinates(built));
      worst_rmsd_disagreement = std::max(worst_rmsd_disagreement, std::fabs(rmsd - reference));
      rmsds.push_back(reference);
    }
  }
  ASSERT_EQ(rmsds.size(), 398u * 61u);
  std::sort(rmsds.begin(), rmsds.end());
  const auto quantile = [&rmsds](double q) { return rmsds[static_cast<std::size_t>(q * (rmsds.size() - 1))]; };
  double mean = 0.0;
  for (const double r : rmsds) mean += r / rmsds.size();
  std::cout << rmsds.size() << " windows of 9 residues: CA-RMSD min " << rmsds.front() << ", 10% " << quantile(0.1)
            << ", 25% " << quantile(0.25) << ", median " << quantile(0.5) << ", 75% " << quantile(0.75) << ", 90% "
            << quantile(0.9) << ", 99% " << quantile(0.99) << ", max " << rmsds.back() << ", mean " << mean
            << "; worst torsion read-back " << worst_readback << " degrees\n";
  EXPECT_LT(worst_readback, 1e-6);
  EXPECT_LT(worst_rmsd_disagreement, 1e-6);
  EXPECT_LT(quantile(0.5), 0.5);
}

// Turning a torsion moves the C-terminal side rigidly: every bond length and
// bond angle of a full-atom window with hydrogens stays within 1e-9, the
// N-terminal side does not move at all, and the torsion reads the value set.
TEST(Torsions, SettersMoveTheCTerminalSideRigidly) {
  const Pose source = model("a3y_nmr_32", "2MI7_m0001.pdb");
  const Pose window(source, 10, 30);
  const Bonds bonds = bonds_of(window);
  ASSERT_GT(bonds.pairs.size(), 300u);
  struct Case {
    const char* name;
    void (Pose::*set)(std::size_t, double);
    double (Pose::*get)(std::size_t) const;
  };
  for (const Case& c : {Case{"phi", &Pose::set_phi, &Pose::phi}, Case{"psi", &Pose::set_psi, &Pose::psi},
                        Case{"omega", &Pose::set_omega, &Pose::omega}}) {
    SCOPED_TRACE(c.name);
    Pose moved = window;
    (moved.*c.set)(8, 103.25);
    EXPECT_NEAR((moved.*c.get)(8), 103.25, 1e-9);
    const auto before = all_atoms(window);
    const auto after = all_atoms(moved);
    for (const auto& [a, b] : bonds.pairs)
      EXPECT_NEAR(numeric::distance(after[a], after[b]), numeric::distance(before[a], before[b]), 1e-9);
    for (const auto& [a, centre, b] : bonds.angles)
      EXPECT_NEAR(numeric::angle_degrees(after[a], after[centre], after[b]),
                  numeric::angle_degrees(before[a], before[centre], before[b]), 1e-9);
    // Residues 1-7 stay; the last residue has moved.
    for (std::size_t i = 1; i <= 7; ++i)
      for (std::size_t j = 1; j <= window.residue(i).natoms(); ++j)
        ASSERT_EQ(moved.residue(i).xyz(j), window.residue(i).xyz(j));
    EXPECT_GT(numeric::distance(moved.residue(21).xyz(1), window.residue(21).xyz(1)), 1.0);
    // The other torsions of the chain keep their values.
    const std::string name = c.name;
    for (std::size_t i = 2; i < window.total_residue(); ++i) {
      if (i != 8 || name != "phi") {
        EXPECT_NEAR(moved.phi(i), window.phi(i), 1e-9) << i;
      }
      if (i != 8 || name != "psi") {
        EXPECT_NEAR(moved.psi(i), window.psi(i), 1e-9) << i;
      }
      if (i != 8 || name != "omega") {
        EXPECT_NEAR(moved.omega(i), window.omega(i), 1e-9) << i;
      }
    }
  }
}

// Poses sharing atoms with the one whose torsion is set keep theirs; the set
// pose's secondary structure comes from its own atoms from then on.
TEST(Torsions, SettingCopiesOnWriteAndReassignsTheSecondaryStructure) {
  const Pose source = model("ctf_decoys_629", "1ctf.a10043_r.pdb");
  const std::string letters = source.secstruct();
  const Pose helix(source, 27, 38);
  ASSERT_EQ(helix.secstruct(), letters.substr(26, 12));
  ASSERT_EQ(helix.secstruct().substr(1, 10), "HHHHHHHHHH");
  Pose copy = helix;
  const auto atoms = all_atoms(helix);

  copy.set_psi(6, 150.0);
  EXPECT_EQ(all_atoms(helix), atoms);
  EXPECT_EQ(source.secstruct(), letters);
  EXPECT_EQ(helix.secstruct(), letters.substr(26, 12));
  EXPECT_NEAR(helix.psi(6), source.psi(32), 1e-9);
  EXPECT_NE(copy.secstruct(), helix.secstruct());
  const core::scoring::dssp::Dssp own(copy);
  std::string own_letters;
  for (const char c : own.letters()) own_letters += core::scoring::dssp::three_state(c);
  EXPECT_EQ(copy.secstruct(), own_letters);

  // Copies and cuts of the set pose carry its letters.
  EXPECT_EQ(Pose(copy, 2, 8).secstruct(), copy.secstruct().substr(1, 7));
}

// Torsions that no atoms express read back the value last set, 0.0 before:
// the chain's ends, across a chain boundary, and with a backbone atom missing.
TEST(Torsions, ChainEndsHoldTheValueLastSet) {
  const Pose source = model("ubq_nmr_398", "1D3Z_m0001.pdb");
  Pose window(source, 5, 12);
  const std::size_t last = window.total_residue();
  EXPECT_EQ(window.phi(1), 0.0);
  EXPECT_EQ(window.psi(last), 0.0);
  EXPECT_EQ(window.omega(last), 0.0);
  const auto atoms = all_atoms(window);
  window.set_phi(1, -61.5);
  window.set_psi(last, 190.0);
  window.set_omega(last, 12.0);
  window.set_omega(last, -179.0);
  EXPECT_EQ(all_atoms(window), atoms);
  EXPECT_EQ(window.phi(1), -61.5);
  EXPECT_EQ(window.psi(last), 190.0);
  EXPECT_EQ(window.omega(last), -179.0);
  EXPECT_EQ(Pose(window).phi(1), -61.5);
  EXPECT_NEAR(window.phi(2), source.phi(6), 1e-12);

  Pose two_chains(source, 1, 4);
  two_chains.append_residue(source.residue(5), true);
  EXPECT_EQ(two_chains.psi(4), 0.0);
  EXPECT_EQ(two_chains.phi(5), 0.0);

  Pose missing(source, 1, 2);
  std::vector<core::conformation::Atom> no_n;
  for (const auto& atom : source.residue(3).atoms())
    if (atom.name() != "N") no_n.push_back(atom);
  const auto& third = source.residue(3);
  missing.append_residue({third.name3(), third.name1(), true, no_n, third.pdb_label()});
  EXPECT_EQ(missing.psi(2), 0.0);
  EXPECT_EQ(missing.phi(3), 0.0);
  EXPECT_NE(missing.phi(2), 0.0);

  EXPECT_THROW(window.phi(0), std::out_of_range);
  EXPECT_THROW(window.set_psi(last + 1, 0.0), std::out_of_range);
}

TEST(Torsions, OmegaOfRealModelsIsTrans) {
  const Pose pose = model("ctf_decoys_629", "1ctf.a10043_r.pdb");
  for (std::size_t i = 1; i < pose.total_residue(); ++i) EXPECT_GT(std::fabs(pose.omega(i)), 150.0) << i;
}

}  // namespace
