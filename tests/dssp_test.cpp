#include "core/scoring/dssp/Dssp.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/chemical/pose_from_sequence.hh"
#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/scoring/dssp/StrandPairing.hh"
#include "numeric/PointGrid.hh"
#include "support/mkdssp.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using core::pose::Pose;
using test_support::ReferenceResidue;

Pose read(const fs::path& path) {
  Pose pose;
  core::io::pdb::pose_from_pdb(pose, path.string(), false);
  return pose;
}

std::vector<fs::path> model_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".pdb") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string dssp_letters(const Pose& pose) {
  std::string letters;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) letters += pose.residue(i).dssp_letter();
  return letters;
}

double angle_difference(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360.0 - d);
}

// Bridge partners of every residue with the orientation, from the pairing set.
std::map<std::size_t, std::set<std::pair<std::size_t, bool>>> pairing_partners(const Pose& pose) {
  utility::Array2D<float> hbonds;
  core::scoring::dssp::fill_hbond_bb_pair_score_dssp(pose, hbonds);
  utility::vector1<core::scoring::dssp::Pairing> pairs;
  core::scoring::dssp::StrandPairingSet(hbonds, -0.5f, pose).get_beta_pairs(pairs);
  std::map<std::size_t, std::set<std::pair<std::size_t, bool>>> partners;
  for (const auto& pairing : pairs) partners[pairing.res1].insert({pairing.res2, pairing.is_parallel()});
  return partners;
}

struct Agreement {
  std::size_t residues = 0, same_three_state = 0, same_letter = 0;
  std::map<std::pair<char, char>, std::size_t> differences;  // (reference, ours)
  std::size_t angles = 0;
  double worst_angle = 0.0;
  std::size_t bridged_residues = 0, partner_mismatches = 0, shown_one_sided = 0;
  std::vector<std::string> mismatch_notes;
};

using Partners = std::map<std::size_t, std::set<std::pair<std::size_t, bool>>>;

// The reference shows at most two partners per residue and one per ladder,
// so a residue in more bridges (a bulge sharing it, a third ladder) may have
// a partner shown only from the other residue's side. Every partner it shows
// must be a pairing here, and every pairing here must be shown from one side
// at least.
void compare_partners(const Partners& ours, const std::vector<ReferenceResidue>& reference, Agreement& agreement) {
  Partners shown;
  for (std::size_t i = 1; i <= reference.size(); ++i)
    for (std::size_t p = 0; p < 2; ++p)
      if (reference[i - 1].partners[p] != 0)
        shown[i].insert({reference[i - 1].partners[p], reference[i - 1].parallel[p]});
  const auto lists = [](const Partners& partners, std::size_t a, std::pair<std::size_t, bool> partner) {
    const auto found = partners.find(a);
    return found != partners.end() && found->second.count(partner) != 0;
  };
  for (const auto& [residue, partners] : shown) {
    ++agreement.bridged_residues;
    for (const auto& partner : partners) {
      if (lists(ours, residue, partner)) continue;
      ++agreement.partner_mismatches;
      agreement.mismatch_notes.push_back("residue " + std::to_string(residue) + ": reference pairs it with " +
                                         std::to_string(partner.first));
    }
  }
  for (const auto& [residue, partners] : ours) {
    bool one_sided = false;
    for (const auto& [partner, parallel] : partners) {
      if (lists(shown, residue, {partner, parallel})) continue;
      one_sided = true;
      if (lists(shown, partner, {residue, parallel})) continue;
      ++agreement.partner_mismatches;
      agreement.mismatch_notes.push_back("residue " + std::to_string(residue) + ": pairing with " +
                                         std::to_string(partner) + " not in the reference");
    }
    agreement.shown_one_sided += one_sided;
  }
}

void compare(const Pose& pose, const std::vector<ReferenceResidue>& reference, Agreement& agreement) {
  ASSERT_EQ(reference.size(), pose.total_residue());
  const std::string letters = dssp_letters(pose);
  const std::string three_state = pose.secstruct();
  const auto partners = pairing_partners(pose);
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const ReferenceResidue& ref = reference[i - 1];
    ++agreement.residues;
    agreement.same_three_state += core::scoring::dssp::three_state(ref.letter) == three_state[i - 1];
    agreement.same_letter += ref.letter == letters[i - 1];
    if (ref.letter != letters[i - 1]) ++agreement.differences[{ref.letter, letters[i - 1]}];

    // The reference marks undefined angles with 360; chain ends read back
    // held values here.
    if (ref.phi != 360.0 && i > 1) {
      ++agreement.angles;
      agreement.worst_angle = std::max(agreement.worst_angle, angle_difference(ref.phi, pose.phi(i)));
    }
    if (ref.psi != 360.0 && i < pose.total_residue()) {
      ++agreement.angles;
      agreement.worst_angle = std::max(agreement.worst_angle, angle_difference(ref.psi, pose.psi(i)));
    }
  }
  compare_partners(pairing_partners(pose), reference, agreement);
}

// A set and the share of its models compared: every model of the NMR and
// decoy sets, every fourth of the 1,136 predicted models (all of them agree
// as well; a fourth keeps the suite's run short).
struct ComparedSet {
  const char* name;
  std::size_t stride;
};

class AgreementWithMkdssp : public ::testing::TestWithParam<ComparedSet> {};

// The models of the ensemble against the independent program: the
// three-state letters agree on at least 99% of the residues, every residue
// whose DSSP letter differs is a 5-helix residue there (the reference gives
// 5-helices priority over 4-helices; here the published priority of H over
// I holds), phi and psi agree within 0.1 degree (the reference prints one
// decimal), and the bridge partners with their orientation are those of its
// BP columns.
TEST_P(AgreementWithMkdssp, OnTheModelsOfTheEnsemble) {
  const std::string name = GetParam().name;
  const fs::path folder = test_support::data_set(name) / "models";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> files;
  const auto all = model_files(folder);
  for (std::size_t k = 0; k < all.size(); k += GetParam().stride) files.push_back(all[k]);
  test_support::TempDir work;
  const auto references = test_support::run_mkdssp(files, work.path());

  Agreement agreement;
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k].string());
    const std::size_t notes = agreement.mismatch_notes.size();
    compare(read(files[k]), references[k], agreement);
    for (std::size_t n = notes; n < agreement.mismatch_notes.size(); ++n)
      agreement.mismatch_notes[n] = files[k].filename().string() + " " + agreement.mismatch_notes[n];
  }

  std::cout << name << ": " << files.size() << " models, " << agreement.residues << " residues; three-state "
            << 100.0 * agreement.same_three_state / agreement.residues << "%, DSSP letter "
            << 100.0 * agreement.same_letter / agreement.residues << "%; " << agreement.angles
            << " angles, worst difference " << agreement.worst_angle << "; " << agreement.bridged_residues
            << " residues in bridges, " << agreement.shown_one_sided
            << " with a partner the reference shows from the other side only, " << agreement.partner_mismatches
            << " pairings that differ\n";
  for (const auto& [pair, count] : agreement.differences)
    std::cout << "  reference " << pair.first << ", here " << pair.second << ": " << count << "\n";

  for (const auto& note : agreement.mismatch_notes) std::cout << "  bridge partners of " << note << "\n";
  EXPECT_GE(agreement.same_three_state, 0.99 * agreement.residues);
  for (const auto& [pair, count] : agreement.differences) EXPECT_EQ(pair.first, 'I') << "here " << pair.second;
  EXPECT_LE(agreement.worst_angle, 0.1);
  EXPECT_EQ(agreement.partner_mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ensembles, AgreementWithMkdssp,
                         ::testing::Values(ComparedSet{"ubq_nmr_398", 1}, ComparedSet{"ctf_decoys_629", 1},
                                           ComparedSet{"a3y_nmr_32", 1}, ComparedSet{"dsbe_af2_1136", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Residues 14-38 of a decoy of 1CTF: two helices, 15-23 and 28-37.
Pose helices() {
  const Pose model = read(test_support::shared_data() / "ctf_decoys_629/models/1ctf.a10043_r.pdb");
  return Pose(model, 14, 38);
}

Pose joined(const Pose& left, const Pose& right, bool new_chain) {
  Pose both = left;
  for (std::size_t i = 1; i <= right.total_residue(); ++i) both.append_residue(right.residue(i), new_chain && i == 1);
  return both;
}

// Nothing crosses a break: a pose with a gap, or a new chain without one, is
// assigned as its two pieces are on their own, though helix bonds reach
// across.
TEST(Dssp, NothingCrossesAChainBreakOrAChainEnd) {
  const Pose pose = helices();
  const std::string whole = core::scoring::dssp::Dssp(pose).letters();
  ASSERT_EQ(whole.substr(15, 9), "HHHHHHHHH");
  struct Case {
    const char* name;
    std::size_t right_start;
    bool new_chain;
  };
  for (const Case& c : {Case{"a gap", 21, false}, Case{"a new chain", 20, true}}) {
    SCOPED_TRACE(c.name);
    const Pose left(pose, 1, 19);
    const Pose right(pose, c.right_start, pose.total_residue());
    const core::scoring::dssp::Dssp assignment(joined(left, right, c.new_chain));
    EXPECT_EQ(assignment.letters(),
              core::scoring::dssp::Dssp(left).letters() + core::scoring::dssp::Dssp(right).letters());
    // The C=O of residue 18 bonds to the N-H of residue 22, across the break.
    const std::size_t donor = 19 + 22 - c.right_start;
    EXPECT_LT(assignment.hbond_energy(17, donor), -0.5) << donor;
  }
}

// A residue without a complete backbone gets no letter and takes part in
// nothing, as if the chain were broken on both sides.
TEST(Dssp, AResidueWithoutCompleteBackboneTakesPartInNothing) {
  const Pose pose = helices();
  for (const char* missing : {"O", "N", "CA", "C"}) {
    SCOPED_TRACE(missing);
    Pose broken(pose, 1, 19);
    std::vector<core::conformation::Atom> atoms;
    for (const auto& atom : pose.residue(20).atoms())
      if (atom.name() != missing) atoms.push_back(atom);
    const auto& residue = pose.residue(20);
    broken.append_residue({residue.name3(), residue.name1(), true, atoms, residue.pdb_label()});
    for (std::size_t i = 21; i <= pose.total_residue(); ++i) broken.append_residue(pose.residue(i));
    const std::string expected = core::scoring::dssp::Dssp(Pose(pose, 1, 19)).letters() + "-" +
                                 core::scoring::dssp::Dssp(Pose(pose, 21, pose.total_residue())).letters();
    EXPECT_EQ(core::scoring::dssp::Dssp(broken).letters(), expected);
  }
}

// matrix(acceptor, donor): in a helix the C=O of residue i bonds to the N-H
// of residue i + 4; prolines and the first residue donate nothing.
TEST(HBondMatrix, IsIndexedByAcceptorThenDonorAndResizedToThePose) {
  const Pose pose = read(test_support::shared_data() / "ctf_decoys_629/models/1ctf.a10043_r.pdb");
  utility::Array2D<float> matrix(3, 7, 1.0f);
  core::scoring::dssp::fill_hbond_bb_pair_score_dssp(pose, matrix);
  ASSERT_EQ(matrix.size1(), pose.total_residue());
  ASSERT_EQ(matrix.size2(), pose.total_residue());
  for (std::size_t i = 28; i <= 32; ++i) {
    EXPECT_LT(matrix(i, i + 4), -0.5f) << i;
    EXPECT_GT(matrix(i + 4, i), -0.5f) << i;
  }
  std::size_t prolines = 0;
  for (std::size_t donor = 1; donor <= pose.total_residue(); ++donor) {
    if (donor != 1 && pose.residue(donor).name1() != 'P') continue;
    prolines += donor != 1;
    for (std::size_t acceptor = 1; acceptor <= pose.total_residue(); ++acceptor)
      EXPECT_EQ(matrix(acceptor, donor), 0.0f) << acceptor << " " << donor;
  }
  EXPECT_GT(prolines, 0u);
  EXPECT_THROW(matrix(0, 1), std::out_of_range);
  EXPECT_THROW(matrix(1, pose.total_residue() + 1), std::out_of_range);
}

TEST(StrandPairingSet, ListsEveryBridgeBothWaysInOrderAndChecksTheMatrix) {
  const Pose pose = read(test_support::shared_data() / "ubq_nmr_398/models/1D3Z_m0001.pdb");
  utility::Array2D<float> matrix;
  core::scoring::dssp::fill_hbond_bb_pair_score_dssp(pose, matrix);
  utility::vector1<core::scoring::dssp::Pairing> pairs{{1, 2, false}};
  core::scoring::dssp::StrandPairingSet(matrix, -0.5f, pose).get_beta_pairs(pairs);
  ASSERT_GT(pairs.size(), 10u);
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (std::size_t k = 1; k <= pairs.size(); ++k) {
    const auto& p = pairs[k];
    seen.insert({p.res1, p.res2});
    if (k > 1) {
      EXPECT_TRUE(std::make_pair(pairs[k - 1].res1, pairs[k - 1].res2) < std::make_pair(p.res1, p.res2));
    }
  }
  for (const auto& [a, b] : seen) EXPECT_TRUE(seen.count({b, a})) << a << " " << b;
  // Ubiquitin's first hairpin is antiparallel; its first strand runs parallel
  // to the last one.
  const auto has = [&](std::size_t a, std::size_t b, bool parallel) {
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const auto& p) { return p.res1 == a && p.res2 == b && p.is_parallel() == parallel; });
  };
  EXPECT_TRUE(has(3, 13, false));
  EXPECT_TRUE(has(4, 66, true));

  // A stricter threshold keeps fewer bridges.
  utility::vector1<core::scoring::dssp::Pairing> strict;
  core::scoring::dssp::StrandPairingSet(matrix, -2.5f, pose).get_beta_pairs(strict);
  EXPECT_LT(strict.size(), pairs.size());

  utility::Array2D<float> wrong(pose.total_residue() - 1, pose.total_residue());
  EXPECT_THROW(core::scoring::dssp::StrandPairingSet(wrong, -0.5f, pose), std::invalid_argument);
}

// Windows and centroid windows carry the letters their residues have in the
// whole model; a pose built from a sequence carries those of its atoms.
TEST(Secstruct, CutPosesCarryTheirSourceLettersAndBuiltPosesTheirOwn) {
  const Pose model = read(test_support::shared_data() / "ubq_nmr_398/models/1D3Z_m0001.pdb");
  const std::string letters = model.secstruct();
  ASSERT_EQ(letters.size(), model.total_residue());
  EXPECT_EQ(letters.find_first_not_of("HEL"), std::string::npos);
  std::string from_dssp;
  const core::scoring::dssp::Dssp assignment(model);
  for (const char c : assignment.letters()) from_dssp += core::scoring::dssp::three_state(c);
  EXPECT_EQ(letters, from_dssp);

  // Residues 1-9 alone lose the bonds of the sheet they belong to.
  const Pose window(model, 1, 9);
  EXPECT_EQ(window.secstruct(), letters.substr(0, 9));
  EXPECT_NE(core::scoring::dssp::Dssp(window).letters(), dssp_letters(model).substr(0, 9));

  Pose centroid;
  utility::vector1<std::size_t> indices{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  core::io::pdb::pose_from_pose(
      centroid, model, *core::chemical::ChemicalManager::get_instance()->residue_type_set(core::chemical::CENTROID),
      indices);
  EXPECT_EQ(centroid.secstruct(), letters.substr(19, 11));
  EXPECT_EQ(centroid.secstruct(3), letters[21]);

  Pose built;
  core::chemical::make_pose_from_sequence(
      built, model.sequence(),
      core::chemical::ChemicalManager::get_instance()->residue_type_set(core::chemical::CENTROID), true);
  EXPECT_EQ(built.secstruct(), std::string(model.total_residue(), 'L'));
  EXPECT_THROW(model.secstruct(0), std::out_of_range);
  EXPECT_THROW(model.secstruct(model.total_residue() + 1), std::out_of_range);
}

// Threads asking the copies of one model for its letters at the same time
// all get the one assignment.
TEST(Secstruct, ThreadsAskingAtOnceGetOneAssignment) {
  const fs::path path = test_support::shared_data() / "ctf_decoys_629/models/1ctf.a10043_r.pdb";
  const std::string expected = read(path).secstruct();
  for (int round = 0; round < 20; ++round) {
    const Pose model = read(path);
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
      threads.emplace_back(
          [&seen, t, copy = Pose(model, 1 + t, model.total_residue())] { seen[t] = copy.secstruct(); });
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < seen.size(); ++t) EXPECT_EQ(seen[t], expected.substr(t));
  }
}

// Copies of a model side by side, each a chain of its own, close enough that
// strands and helices of neighbouring copies touch.
Pose tiled(const Pose& model, std::size_t copies, double spacing) {
  Pose all;
  for (std::size_t c = 0; c < copies; ++c) {
    const numeric::xyzVector shift(spacing * static_cast<double>(c % 3), spacing * static_cast<double>(c / 3 % 3),
                                   spacing * static_cast<double>(c / 9));
    for (std::size_t i = 1; i <= model.total_residue(); ++i) {
      const auto& residue = model.residue(i);
      std::vector<core::conformation::Atom> atoms(residue.atoms().begin(), residue.atoms().end());
      for (auto& atom : atoms) atom.xyz(atom.xyz() + shift);
      all.append_residue({residue.name3(), residue.name1(), true, atoms, residue.pdb_label()}, i == 1);
    }
  }
  return all;
}

// The grid's look-ups against every distance: points spread over a few cells,
// a few far out (past the cells an axis can count, so that outer cells merge),
// and points that are not finite, which are never found.
TEST(PointGrid, FindsEveryPointCloserThanTheEdge) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> inside(-20.0, 20.0);
  std::vector<numeric::xyzVector> points;
  for (int k = 0; k < 2000; ++k) points.emplace_back(inside(random), inside(random), inside(random));
  for (const double far : {1e8, -1e8, 3e307})
    for (int k = 0; k < 5; ++k) points.emplace_back(far + inside(random) * 0.1, inside(random), far);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  points.emplace_back(nan, 0.0, 0.0);
  points.emplace_back(0.0, infinity, 0.0);
  const double edge = 9.0;
  const numeric::PointGrid grid(points, edge);
  std::vector<std::size_t> found;
  for (std::size_t q = 0; q < points.size(); ++q) {
    found.clear();
    grid.near(points[q], found);
    const std::set<std::size_t> near(found.begin(), found.end());
    ASSERT_EQ(near.size(), found.size()) << "a point found twice around point " << q;
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (numeric::distance(points[q], points[k]) < edge) {
        ASSERT_TRUE(near.count(k)) << q << " " << k;
      }
    }
    for (const std::size_t k : found) ASSERT_LT(k, points.size() - 2) << "a point that is not finite is found";
  }
  found.clear();
  grid.near({nan, 0.0, 0.0}, found);
  EXPECT_TRUE(found.empty());
}

// The pairs the assignment examines through its grid are all pairs the
// definition allows: a complete acceptor other than the donor and the residue
// before it, a donor with an amide hydrogen, CA atoms closer than 9 Å; and
// the bridges found among the bonds' partners only are those of every pair of
// residues. Checked on copies of a predicted model packed side by side.
TEST(BondEnergies, ListTheAllowedPairsAndTheBridgesOfAllPairs) {
  const Pose model = read(test_support::data_set("dsbe_af2_1136") / "models" / "1LU4A_001.pdb");
  const Pose pose = tiled(model, 12, 30.0);
  const auto residues = core::scoring::dssp::backbone(pose);
  const core::scoring::dssp::ChainSegments segments(residues);
  const core::scoring::dssp::BondEnergies energies(residues, segments);
  const std::size_t n = residues.size();
  ASSERT_EQ(energies.size(), n);

  std::size_t across_chains = 0;
  for (std::size_t donor = 0; donor < n; ++donor) {
    std::vector<std::size_t> expected;
    const bool donates = donor > 0 && !residues[donor].proline && segments.joined(donor - 1, donor);
    for (std::size_t acceptor = 0; donates && acceptor < n; ++acceptor)
      if (residues[acceptor].complete && acceptor != donor && acceptor + 1 != donor &&
          numeric::distance(residues[acceptor].ca, residues[donor].ca) < 9.0)
        expected.push_back(acceptor);
    std::vector<std::size_t> listed;
    for (const auto& pair : energies.of_donor(donor)) {
      listed.push_back(pair.acceptor);
      EXPECT_EQ(energies(pair.acceptor, donor), pair.energy);
      across_chains += pose.residue(pair.acceptor + 1).chain() != pose.residue(donor + 1).chain();
    }
    ASSERT_EQ(listed, expected) << "donor " << donor;
  }
  EXPECT_GT(across_chains, 0u) << "the copies do not touch";

  const core::scoring::dssp::HydrogenBonds bonds(energies, core::scoring::dssp::hbond_cutoff);
  const core::scoring::dssp::HydrogenBonds every_pair(
      n, [&energies](std::size_t a, std::size_t d) { return energies(a, d); }, core::scoring::dssp::hbond_cutoff);
  std::vector<core::scoring::dssp::Bridge> expected;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    for (std::size_t j = i + 3; j + 1 < n; ++j) {
      ASSERT_EQ(bonds(i, j), every_pair(i, j));
      if (!segments.joined(i - 1, i + 1) || !segments.joined(j - 1, j + 1)) continue;
      const auto& h = every_pair;
      if ((h(i - 1, j) && h(j, i + 1)) || (h(j - 1, i) && h(i, j + 1)))
        expected.push_back({i, j, core::scoring::dssp::BridgeType::parallel});
      else if ((h(i, j) && h(j, i)) || (h(i - 1, j + 1) && h(j - 1, i + 1)))
        expected.push_back({i, j, core::scoring::dssp::BridgeType::antiparallel});
    }
  }
  EXPECT_GT(expected.size(), 12 * 5u);
  EXPECT_EQ(core::scoring::dssp::find_bridges(segments, bonds), expected);
}

TEST(ThreeState, MapsEveryDsspLetter) {
  const std::string letters = "HGIEBTS-";
  std::string mapped;
  for (const char c : letters) mapped += core::scoring::dssp::three_state(c);
  EXPECT_EQ(mapped, "HHHEELLL");
}

}  // namespace
