/*
 * Builds poses from one-letter sequences with the centroid residue set and measures them atom by
 * atom. Bond lengths, angles and torsions are held against fixed ideal values, CB handedness and
 * CEN distances against medians taken from 40 model files. Poses come from one helper, and another
 * fetches atoms by name and throws when the name is absent, so a missing atom fails a test instead
 * of being measured. The last test feeds sequences and residue sets that the builder must refuse.
 */
#include "core/chemical/pose_from_sequence.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "numeric/geometry.hh"
#include "support/test_support.hh"

namespace {

using core::pose::Pose;
using numeric::xyzVector;

// Twenty different letters, so a chain built from it holds one residue of each type.
const std::string all_twenty = "ACDEFGHIKLMNPQRSTVWY";

// Exceptions of the builder pass through unchanged; the refusal test below catches them around
// this call.
Pose centroid_chain(const std::string& sequence) {
  Pose pose;
  core::chemical::make_pose_from_sequence(
      pose, sequence, core::chemical::ChemicalManager::get_instance()->residue_type_set(core::chemical::CENTROID),
      true);
  return pose;
}

// Residues count from 1, and atom index 0 means that the name is unknown, so it must be caught
// before xyz is asked. The result is a reference: the pose must outlive it.
const xyzVector& at(const Pose& pose, std::size_t i, const std::string& name) {
  const std::size_t j = pose.residue(i).atom_index(name);
  if (j == 0) throw std::runtime_error("no atom " + name + " in residue " + std::to_string(i));
  return pose.residue(i).xyz(j);
}

// The published bond lengths and angles, measured on the built chain.
TEST(MakePoseFromSequence, BuildsAnExtendedChainWithIdealGeometry) {
  // The sequence is doubled so that both end types also occur inside the chain: A stands at 1 and
  // 21, Y at 20 and 40.
  const Pose pose = centroid_chain(all_twenty + all_twenty);
  ASSERT_EQ(pose.total_residue(), 40u);
  EXPECT_EQ(pose.sequence(), all_twenty + all_twenty);
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    SCOPED_TRACE(i);
    const auto& residue = pose.residue(i);
    const bool glycine = residue.name1() == 'G';
    std::vector<std::string> names;
    for (const auto& atom : residue.atoms()) names.push_back(atom.name());
    // The vectors are compared in order, so the order of the atoms is fixed too. Glycine lacks CB
    // but still has a CEN.
    const std::vector<std::string> expected = glycine ? std::vector<std::string>{"N", "CA", "C", "O", "CEN"}
                                                      : std::vector<std::string>{"N", "CA", "C", "O", "CB", "CEN"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(residue.is_protein());
    EXPECT_EQ(residue.pdb_label(), (core::conformation::PdbLabel{"A", static_cast<int>(i), ' '}));
    EXPECT_EQ(residue.chain(), 1u);

    // The tolerance leaves room for rounding error but not for a constant that differs in its
    // third decimal.
    EXPECT_NEAR(numeric::distance(at(pose, i, "N"), at(pose, i, "CA")), 1.458, 1e-9);
    EXPECT_NEAR(numeric::distance(at(pose, i, "CA"), at(pose, i, "C")), 1.525, 1e-9);
    EXPECT_NEAR(numeric::distance(at(pose, i, "C"), at(pose, i, "O")), 1.231, 1e-9);
    EXPECT_NEAR(numeric::angle_degrees(at(pose, i, "N"), at(pose, i, "CA"), at(pose, i, "C")), 111.2, 1e-9);
    EXPECT_NEAR(numeric::angle_degrees(at(pose, i, "CA"), at(pose, i, "C"), at(pose, i, "O")), 120.1, 1e-9);
    if (!glycine) {
      EXPECT_NEAR(numeric::distance(at(pose, i, "CA"), at(pose, i, "CB")), 1.530, 1e-9);
      EXPECT_NEAR(numeric::angle_degrees(at(pose, i, "N"), at(pose, i, "CA"), at(pose, i, "CB")), 110.5, 1e-9);
      EXPECT_NEAR(numeric::angle_degrees(at(pose, i, "C"), at(pose, i, "CA"), at(pose, i, "CB")), 110.1, 1e-9);
    }
    // The last residue has no i + 1, so 39 peptide bonds are measured for 40 residues.
    if (i < pose.total_residue()) {
      EXPECT_NEAR(numeric::distance(at(pose, i, "C"), at(pose, i + 1, "N")), 1.329, 1e-9);
      EXPECT_NEAR(numeric::angle_degrees(at(pose, i, "CA"), at(pose, i, "C"), at(pose, i + 1, "N")), 116.2, 1e-9);
      EXPECT_NEAR(numeric::angle_degrees(at(pose, i, "C"), at(pose, i + 1, "N"), at(pose, i + 1, "CA")), 121.7, 1e-9);
      // O lies in the peptide plane, cis to the next CA.
      EXPECT_NEAR(
          numeric::dihedral_degrees(at(pose, i, "O"), at(pose, i, "C"), at(pose, i + 1, "N"), at(pose, i + 1, "CA")),
          0.0, 1e-9);
    }
    // The ends are held to the same values, although residue 1 has no preceding C and residue 40
    // no following N to measure a torsion from.
    EXPECT_NEAR(pose.phi(i), -150.0, 1e-9);
    EXPECT_NEAR(pose.psi(i), 150.0, 1e-9);
    // 180 and -180 are the same trans torsion, and rounding decides the sign, hence the absolute
    // value.
    EXPECT_NEAR(std::fabs(pose.omega(i)), 180.0, 1e-9);
  }
}

// CB on the side of real L amino acids, CEN on the CA-CB direction at the
// documented distance, which matches the centroids of 40 real models.
TEST(MakePoseFromSequence, PlacesBetaCarbonsAndCentroidsAsRealResiduesHaveThem) {
  std::map<char, std::vector<double>> real_distances;
  std::vector<double> real_improper;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(test_support::shared_data() / "ctf_decoys_629/models"))
    files.push_back(entry.path());
  // Directory order is unspecified; sorting makes the first 40 files the same on every run.
  std::sort(files.begin(), files.end());
  // The folder must hold at least 40 files, since resize would pad a shorter list with empty
  // paths.
  files.resize(40);
  for (const auto& file : files) {
    Pose real;
    core::io::pdb::centroid_pose_from_pdb(real, file.string());
    for (std::size_t i = 1; i <= real.total_residue(); ++i) {
      // Glycine has no CB, so at() would throw on it below.
      if (real.residue(i).name1() == 'G') continue;
      real_distances[real.residue(i).name1()].push_back(numeric::distance(at(real, i, "CA"), at(real, i, "CEN")));
      real_improper.push_back(
          numeric::dihedral_degrees(at(real, i, "N"), at(real, i, "C"), at(real, i, "CA"), at(real, i, "CB")));
    }
  }
  std::sort(real_improper.begin(), real_improper.end());
  // The median, so that a few distorted residues do not shift it. For 7 values it is index 3, the
  // fourth.
  const double typical = real_improper[real_improper.size() / 2];
  // The sign of this angle tells the hand of the residue. With a size above 100, a mirrored CB
  // would differ by more than 200 degrees, far outside the 5 allowed below.
  ASSERT_GT(std::fabs(typical), 100.0);

  const Pose built = centroid_chain(all_twenty);
  for (std::size_t i = 1; i <= built.total_residue(); ++i) {
    const char code = built.residue(i).name1();
    SCOPED_TRACE(code);
    const xyzVector& ca = at(built, i, "CA");
    const xyzVector& cen = at(built, i, "CEN");
    if (code == 'G') {
      EXPECT_EQ(cen, ca);
      EXPECT_EQ(built.residue(i).atom_index("CB"), 0u);
      continue;
    }
    const xyzVector& cb = at(built, i, "CB");
    EXPECT_NEAR(numeric::dihedral_degrees(at(built, i, "N"), at(built, i, "C"), ca, cb), typical, 5.0);
    EXPECT_NEAR(numeric::distance(ca, cen), core::chemical::centroid_distance(code), 1e-9);
    // Zero puts CEN on the ray from CA through CB; 180 would put it on the far side of CA.
    EXPECT_NEAR(numeric::angle_degrees(cb, ca, cen), 0.0, 1e-6);
    // A type that does not occur in the 40 models has no median and is skipped.
    if (auto found = real_distances.find(code); found != real_distances.end()) {
      auto& distances = found->second;
      std::sort(distances.begin(), distances.end());
      // Within half an Ångström: long side chains swing more between sets.
      EXPECT_NEAR(core::chemical::centroid_distance(code), distances[distances.size() / 2], 0.5);
    }
  }
}

TEST(MakePoseFromSequence, RejectsWhatItCannotBuild) {
  // Returns the text of the refusal, or an empty string when the build succeeds, so that a wrongly
  // accepted sequence fails the comparison.
  const auto message = [](const std::string& sequence) {
    try {
      centroid_chain(sequence);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(message("ACX"), "make_pose_from_sequence: 'X' at position 3 of the sequence is not an amino acid");
  EXPECT_EQ(message("a"), "make_pose_from_sequence: 'a' at position 1 of the sequence is not an amino acid");
  EXPECT_EQ(message("GG-G"), "make_pose_from_sequence: '-' at position 3 of the sequence is not an amino acid");
  // An empty sequence is no error: it gives an empty pose.
  EXPECT_TRUE(centroid_chain("").empty());

  Pose pose;
  // The sequence is valid here, so the exception has to come from the residue set.
  EXPECT_THROW(core::chemical::make_pose_from_sequence(
                   pose, "ACD", core::chemical::ChemicalManager::get_instance()->residue_type_set("fa_standard")),
               std::invalid_argument);
  EXPECT_THROW(core::chemical::make_pose_from_sequence(pose, "ACD", core::chemical::ResidueTypeSetCAP()),
               std::invalid_argument);
}

}  // namespace
