/*
 * Checks CaTable, which hands out CA coordinates of residue windows, against windows really cut
 * from the models and passed through FragmentCluster. The first test compares coordinates for
 * several ranges and choices of models; the second builds a shortened model and one lacking a CA
 * atom to see when the table gives no windows. Models are chosen by pointers to their names, which
 * names_of takes from the keys of the map.
 */
#include "road/CaTable.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/io/pdb/pose_io.hh"
#include "road/FragmentCluster.hh"
#include "support/ca_coordinates.hh"

namespace {

using PoseMap = std::map<std::string, core::pose::Pose>;

// Loads at most count models, fewer if the data set is smaller. They are keyed by file stem, so
// walking the map goes by name.
PoseMap ubiquitin_models(std::size_t count) {
  PoseMap models;
  const auto files = test_support::model_files("ubq_nmr_398");
  for (std::size_t k = 0; k < count && k < files.size(); ++k) {
    core::pose::Pose pose;
    core::io::pdb::pose_from_pdb(pose, files[k].string());
    models[files[k].stem().string()] = pose;
  }
  return models;
}

// The window cut from a model as the road cuts it, in the clustering's coordinates.
std::vector<float> cut_window_coordinates(const core::pose::Pose& model, std::size_t first, std::size_t last) {
  utility::vector1<std::size_t> indices;
  for (std::size_t i = first; i <= last; ++i) indices.push_back(i);
  core::pose::Pose window;
  core::io::pdb::pose_from_pose(
      window, model, *core::chemical::ChemicalManager::get_instance()->residue_type_set("fa_standard"), indices);
  std::vector<float> xyz;
  FragmentCluster().get_normalized_ca_xyz_from_pose(window, xyz);
  return xyz;
}

// The pointers refer to the map's own keys and hold only while the map lives and keeps those
// entries.
std::vector<const std::string*> names_of(const PoseMap& models) {
  std::vector<const std::string*> names;
  for (const auto& entry : models) names.push_back(&entry.first);
  return names;
}

// The windows the table gives are those gathered from windows cut from the
// models, to the bit, at the ends of the chain and between them, for all the
// models or some of them.
TEST(CaTable, GivesTheCoordinatesOfTheCutWindows) {
  const PoseMap models = ubiquitin_models(25);
  const CaTable table(models);
  std::vector<const std::string*> names = names_of(models);
  // Takes names 0, 3, 6 and so on, so the table is also asked for models that are not neighbours
  // in it; 25 names give 9.
  const std::vector<const std::string*> every_third = [&] {
    std::vector<const std::string*> some;
    for (std::size_t k = 0; k < names.size(); k += 3) some.push_back(names[k]);
    return some;
  }();
  const std::size_t residues = models.begin()->second.total_residue();
  for (const auto& chosen : {names, every_third}) {
    // Ranges are 1-based with both ends included. They cover the first 17 residues, 17 in the
    // middle, the last 17 (residues - 16 to residues), a single residue and the whole chain.
    for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 17}, {30, 46}, {residues - 16, residues}, {5, 5}, {1, residues}}) {
      const auto windows = table.windows(chosen, first, last);
      ASSERT_TRUE(windows) << first << ".." << last;
      ASSERT_EQ(windows->nb_structures, chosen.size());
      std::vector<float> expected;
      for (const std::string* name : chosen) {
        const std::vector<float> xyz = cut_window_coordinates(models.at(*name), first, last);
        expected.insert(expected.end(), xyz.begin(), xyz.end());
      }
      // nb_atoms counts the atoms of one window, not of all windows together: one CA per residue,
      // so 17 for 30..46.
      EXPECT_EQ(static_cast<std::size_t>(windows->nb_atoms), last - first + 1);
      EXPECT_EQ(windows->xyz, expected) << first << ".." << last;
    }
  }
}

// No windows where a model is missing, a window runs past a model's end, or
// the windows hold different numbers of CA atoms or none.
TEST(CaTable, GivesNoWindowsThatTheCutWindowsCouldNotGive) {
  PoseMap models = ubiquitin_models(4);
  const std::string shortened = std::next(models.begin())->first;
  // Keeps residues 1 to 50 of the second model, so 20..36 still fits in it while 40..56 runs 6
  // residues past its end. The first model stays whole, as it is the source of the copy below.
  models[shortened] = core::pose::Pose(models[shortened], 1, 50);
  core::pose::Pose without_ca;
  const core::pose::Pose& source = models.begin()->second;
  for (std::size_t i = 1; i <= source.total_residue(); ++i) {
    const auto& r = source.residue(i);
    std::vector<core::conformation::Atom> atoms;
    // Only residue 10 loses its CA; the residue itself stays, so the numbering of the others does
    // not shift.
    for (const auto& atom : r.atoms())
      if (i != 10 || atom.name() != "CA") atoms.push_back(atom);
    without_ca.append_residue(core::conformation::Residue(r.name3(), r.name1(), r.is_protein(), atoms, r.pdb_label()));
  }
  // The "zz" prefix sorts this model last, which models.rbegin() relies on below. Adding to a
  // std::map leaves the reference source valid.
  models["zz_without_ca"] = without_ca;
  const CaTable table(models);
  const std::vector<const std::string*> all = names_of(models);
  const std::string absent = "not_a_model";
  const std::vector<const std::string*> with_absent = {all[0], &absent};
  const std::vector<const std::string*> only_without_ca = {&models.rbegin()->first};

  // Fits in the shortened model and does not reach residue 10, so the altered models do no harm
  // here.
  EXPECT_TRUE(table.windows(all, 20, 36));
  EXPECT_FALSE(table.windows(with_absent, 20, 36));
  EXPECT_FALSE(table.windows(all, 40, 56)) << "past the end of " << shortened;
  EXPECT_FALSE(table.windows(all, 1, 17)) << "a residue without its CA in one window";
  EXPECT_FALSE(table.windows(only_without_ca, 10, 10)) << "no CA atom";
  // Three residues with two CA atoms still give windows: a gap matters only when the chosen models
  // differ in their count, as with 16 against 17 atoms in 1..17 above, or when no atom is left.
  EXPECT_TRUE(table.windows(only_without_ca, 9, 11));
  EXPECT_FALSE(table.windows({}, 1, 17));
}

}  // namespace
