/*
 * Tests the two ways a DistMatrix is built from structure files: from a list file with optional
 * energies, and from a vector of paths that is clustered at once. Lists are written to a temporary
 * folder, with the letters A and B standing for two fixture files. Valid lists are loaded in the
 * test process and their state inspected, while lists that make the constructor end the process
 * are loaded in a child, whose exit status and output are compared. Several tests change options
 * shared by the whole process, which must be set before the matrix is constructed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/DistMatrix.hh"
#include "engine/SimpPDB.hh"
#include "engine/Stru.hh"
#include "support/engine_fixtures.hh"
#include "support/in_child.hh"
#include "support/kabsch.hh"
#include "support/test_support.hh"

namespace {

using test_support::engine_fixture;
using test_support::TempDir;

// A list file whose paths are written as the letters A (two_models.pdb) and
// B (three_cas.pdb), both with three CA atoms.
std::string with_paths(const std::string& text) {
  const std::string a = engine_fixture("two_models.pdb").string();
  const std::string b = engine_fixture("three_cas.pdb").string();
  std::string out;
  // Every capital A or B is replaced, wherever it stands, so the texts passed in must not use
  // these letters for anything else. Inserted paths are not scanned again.
  for (const char c : text) out += c == 'A' ? a : c == 'B' ? b : std::string(1, c);
  return out;
}

// Each call overwrites the same file, so a list has to be read before the next one is written to
// the same folder. The returned path is good only as long as dir exists.
std::string write_list(const TempDir& dir, const std::string& text) {
  const auto path = dir / "structures.list";
  test_support::write_file(path, text);
  return path.string();
}

// name becomes part of the test name, so it may hold only letters, digits and underscores.
// energies has one entry per structure, left empty when the list gives none.
struct ListCase {
  const char* name;
  std::string text;
  std::vector<std::string> names;  // as letters, see with_paths
  std::vector<std::vector<float>> energies;
};

class ListFile : public testing::TestWithParam<ListCase> {};

TEST_P(ListFile, GivesOneStructurePerNamedLine) {
  const ListCase& c = GetParam();
  TempDir dir;
  DistMatrix matrix(write_list(dir, with_paths(c.text)).c_str(), 1.5f, 42);

  const size_t n = c.names.size();
  ASSERT_EQ(matrix.get_nb_PDBs(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(*matrix.resolve(i), with_paths(c.names[i]));
    ASSERT_EQ(matrix._energies[i].size(), c.energies[i].size());
    for (size_t k = 0; k < c.energies[i].size(); ++k) EXPECT_FLOAT_EQ(matrix.resolve_energy(i, k), c.energies[i][k]);
  }
  // The first structure speaks for all, since a list has equally many energies on each line. Each
  // case names at least two structures, so index 0 exists.
  EXPECT_EQ(matrix.has_energies(), !c.energies[0].empty());
  EXPECT_EQ(matrix.get_nb_energies(), c.energies[0].size());

  // Built like a map matrix: every pair undecided, an exact diagonal.
  EXPECT_EQ(matrix._nb_atoms, 3);
  EXPECT_EQ(matrix._start_time, 42);
  // Three structures make 3 * 2 / 2 = 3 pairs, and each structure takes part in 2 of them.
  EXPECT_EQ(matrix._nb_pairs, static_cast<int>(n * (n - 1) / 2));
  EXPECT_EQ(matrix._nb_undecided, matrix._nb_pairs);
  EXPECT_TRUE(matrix.get(0, 0).is_exact());
  EXPECT_FALSE(matrix.get(0, 1)._decided);
  EXPECT_EQ(matrix._undecided_per_structure, std::vector<int>(n, static_cast<int>(n - 1)));
  EXPECT_EQ(matrix._rmsd_method, 0);
  // Structures 0 and 1 are A and B in every case, so one pair of coordinate sets serves them all.
  // The expected value comes from the test's own Kabsch routine.
  EXPECT_NEAR(
      matrix.ca_rmsd(0, 1),
      test_support::kabsch_rmsd({{0, 0, 0}, {3.8, 0, 0}, {3.8, 3.8, 0}}, {{0, 0, 0}, {0, 3.8, 0}, {0, 3.8, 7.6}}),
      1e-5);
}

// A run of colons acts as one separator and leading colons are skipped, so ::B:4 is path B with
// energy 4. A path named twice gives two structures, blank lines give none, and the last line
// needs no newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFile,
    testing::Values(ListCase{"two_energies", "A:1.5:-2\nB:0:7e1\n", {"A", "B"}, {{1.5f, -2.0f}, {0.0f, 70.0f}}},
                    ListCase{"colon_runs", "A::3\n::B:4", {"A", "B"}, {{3.0f}, {4.0f}}},
                    ListCase{"no_energies", "A\nB\nA\n", {"A", "B", "A"}, {{}, {}, {}}},
                    ListCase{"blank_lines", "\nA\n\nB\n", {"A", "B"}, {{}, {}}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(ListFile, PathKeepsItsBlanks) {
  TempDir dir;
  // The blank before the colon belongs to the path, so the file is looked up with it and not
  // found.
  const std::string list = write_list(dir, with_paths("A :1\n"));
  const auto result = test_support::run_in_child(dir.path(), [&] { DistMatrix matrix(list.c_str(), 1.0f, 0); });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, with_paths("Cannot find protein file |A |\n"));
}

// out is written with the letters of with_paths, whereas err is compared as it stands.
struct FailureCase {
  const char* name;
  std::string text;
  int exit_status;
  std::string out;
  std::string err;
};

class ListFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ListFailure, EndsTheProcessWithItsMessage) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const std::string list = write_list(dir, with_paths(c.text));
  // The constructor ends its process on these lists, so it can't run inside the test itself.
  const auto result = test_support::run_in_child(dir.path(), [&] { DistMatrix matrix(list.c_str(), 1.0f, 0); });
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(result.out, with_paths(c.out));
  EXPECT_EQ(result.err, c.err);
}

const std::string uneven = "all energies must be present on each line, or never\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ListFailure,
    testing::Values(
        FailureCase{"energy_appears", "A\nB:1\n", 1, "error: line 1: " + uneven, ""},
        FailureCase{"energy_missing", "A:1\nB:1\nB\n", 1, "error: line 2: " + uneven, ""},
        FailureCase{"energy_count_differs", "A:1\nB:1:2\n", 1, "error: line 1: " + uneven, ""},
        FailureCase{"blank_line_among_energies", "A:1\n\nB:1\n", 1, "error: line 1: " + uneven, ""},
        // The energy check comes before any later structure file is read.
        FailureCase{"energy_before_missing_file", "A\nmissing.pdb\nB:1\n", 1, "error: line 2: " + uneven, ""},
        FailureCase{"missing_structure_file", "A\nmissing.pdb\n", 0, "", "Cannot find protein file |missing.pdb|\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The reader that raises what the list constructor prints and ends the
// process with.
TEST(ListFile, ReadListFileRaisesWhatTheConstructorPrints) {
  TempDir dir;
  EXPECT_EQ(DistMatrix::read_list_file(write_list(dir, with_paths("A\nB\n")).c_str(), 1.0f, 0)->get_nb_PDBs(), 2u);
  const auto raised = [](const std::string& list) {
    try {
      DistMatrix::read_list_file(list.c_str(), 1.0f, 0);
    } catch (const StructureFileError& error) {
      return std::string(error.what());
    }
    return std::string("nothing raised");
  };
  // The exception text has no line end, while the printed message does, so the last character of
  // uneven is cut off.
  EXPECT_EQ(raised(write_list(dir, with_paths("A\nB:1\n"))), "error: line 1: " + uneven.substr(0, uneven.size() - 1));
  EXPECT_EQ(raised((dir / "absent.list").string()), "error: can't read file: " + (dir / "absent.list").string());
  EXPECT_EQ(raised(write_list(dir, with_paths("A\nmissing.pdb\n"))), "Cannot find protein file |missing.pdb|");
}

TEST(ListFile, StructureWithAnotherCaCountIsFatal) {
  TempDir dir;
  const std::string other = engine_fixture("chains_altloc.pdb").string();
  // The first structure sets the expected atom count, 3. The other path is appended after
  // with_paths, because a capital A or B in it would be replaced.
  const std::string list = write_list(dir, with_paths("A\n") + other + "\n");
  const auto result = test_support::run_in_child(dir.path(), [&] { DistMatrix matrix(list.c_str(), 1.0f, 0); });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "fatal: " + other + ": read 8 atoms while expecting 3\n");
}

TEST(ListFile, UnreadableListIsAnError) {
  TempDir dir;
  const auto result = test_support::run_in_child(dir.path(), [] { DistMatrix matrix("absent.list", 1.0f, 0); });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "error: can't read file: absent.list\n");
}

TEST(ListFile, ListWithoutStructuresIsFatal) {
  TempDir dir;
  // Unlike an unreadable list, which is reported on stdout, a readable list that names nothing is
  // reported on stderr.
  const std::string list = write_list(dir, "\n\n");
  const auto result = test_support::run_in_child(dir.path(), [&] { DistMatrix matrix(list.c_str(), 1.0f, 0); });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: the structure list " + list + " names no structure\n");
}

TEST(ListFile, OptionsShapeTheMatrix) {
  test_support::EngineOptionsReset reset;
  TempDir dir;
  const std::string list = write_list(dir, with_paths("A\nB\n"));
  Single& options = Single::instance();

  // With no_matrix there is no interval table at all, so _rows stays null. use_qcp selects method
  // 1 in place of the 0 seen with default options.
  options.no_matrix = true;
  options.use_qcp = true;
  {
    DistMatrix matrix(list.c_str(), 1.0f, 0);
    EXPECT_EQ(matrix._rows, nullptr);
    EXPECT_EQ(matrix._rmsd_method, 1);
  }
  options.no_matrix = false;
  options.use_qcp = false;
  options.use_bond_vectors = true;
  DistMatrix bonds(list.c_str(), 1.0f, 0);
  // Three CA atoms give two bond directions.
  EXPECT_EQ(bonds._nb_atoms, 2);
  const float* directions = bonds._strus->at(1)->_xyz;
  // B runs from the origin to (0, 3.8, 0) and on to (0, 3.8, 7.6). Both steps are scaled to length
  // 1, giving (0, 1, 0) and (0, 0, 1) although the second is twice as long.
  EXPECT_EQ(std::vector<float>(directions, directions + 6), (std::vector<float>{0, 1, 0, 0, 0, 1}));
}

// Whole real models through the list file and both RMSD methods, against
// CA-RMSDs computed independently of the project.
TEST(ListFile, MeasuresRealModelsLikeTheReference) {
  test_support::EngineOptionsReset reset;
  const auto data = test_support::shared_data();
  std::ifstream table(data / "reference" / "ca_rmsd.tsv");
  struct Pair {
    std::string a, b;
    double rmsd;
  };
  std::map<std::string, std::vector<Pair>> whole_chain_pairs;
  // Number of CA atoms in a whole chain of each set; a set not named here is ignored.
  const std::map<std::string, int> lengths{{"ubq_xray_46", 69}, {"ctf_decoys_629", 68}, {"a3y_nmr_32", 67}};
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string set, a, b;
    int first = 0, last = 0;
    double rmsd = 0;
    // Lines that don't parse as six fields, such as a heading, are passed over.
    if (!(fields >> set >> a >> b >> first >> last >> rmsd)) continue;
    // The table also may hold distances over part of a chain. The list file loads whole models, so
    // only rows from 1 to the full length can be compared.
    if (lengths.count(set) && first == 1 && last == lengths.at(set)) whole_chain_pairs[set].push_back({a, b, rmsd});
  }
  // Each set must have contributed rows, or the loops below would check less than they seem to.
  ASSERT_EQ(whole_chain_pairs.size(), lengths.size());

  for (const bool use_qcp : {false, true}) {
    Single::instance().use_qcp = use_qcp;
    for (const auto& [set, pairs] : whole_chain_pairs) {
      SCOPED_TRACE(set + (use_qcp ? " qcp" : " eigen"));
      std::map<std::string, size_t> index;
      std::string text;
      // Each model is listed once, at its first appearance, and its index is the map size before
      // insertion, which equals its position in the list. The energy is the size after insertion:
      // the first model has index 0 and energy 1, the next index 1 and energy 2.
      for (const Pair& p : pairs)
        for (const std::string& model : {p.a, p.b})
          if (index.emplace(model, index.size()).second)
            text += (data / set / "models" / model).string() + ":" + std::to_string(index.size()) + "\n";
      TempDir dir;
      DistMatrix matrix(write_list(dir, text).c_str(), 1.0f, 0);
      ASSERT_EQ(matrix._nb_atoms, lengths.at(set));
      matrix.brute_init();
      for (const Pair& p : pairs) {
        const DistRange& range = matrix.get(index[p.a], index[p.b]);
        EXPECT_TRUE(range.is_exact());
        EXPECT_NEAR(range._mini, p.rmsd, 1e-3) << p.a << " " << p.b;
      }
      // Energy i + 1 at index i shows that energies stay with their own structure.
      EXPECT_FLOAT_EQ(matrix.resolve_energy(index[pairs[0].b], 0), static_cast<float>(index[pairs[0].b] + 1));
    }
  }
}

// Four structure files: 0 and 1 are one shape, 2 and 3 a shape three times
// as big, each pair apart by a small displacement.
std::vector<std::string> two_shape_files(const TempDir& dir) {
  // Shape 1 moves the second atom of shape 0 by 0.1, and shape 3 moves the third atom of shape 2
  // by 0.2. Both shifts are tiny beside the step from 3.8 to 11.4 between the two sizes, so the
  // grouping is clear.
  const float shapes[4][4][3] = {{{0, 0, 0}, {3.8f, 0, 0}, {3.8f, 3.8f, 0}, {3.8f, 3.8f, 3.8f}},
                                 {{0, 0, 0}, {3.8f, 0.1f, 0}, {3.8f, 3.8f, 0}, {3.8f, 3.8f, 3.8f}},
                                 {{0, 0, 0}, {11.4f, 0, 0}, {11.4f, 11.4f, 0}, {11.4f, 11.4f, 11.4f}},
                                 {{0, 0, 0}, {11.4f, 0, 0}, {11.4f, 11.4f, 0.2f}, {11.4f, 11.4f, 11.4f}}};
  std::vector<std::string> paths;
  for (int s = 0; s < 4; ++s) {
    std::ostringstream text;
    for (int k = 0; k < 4; ++k) {
      char line[100];
      // PDB is a fixed column format: the widths place x, y and z in columns 31 to 54, and
      // changing one would shift every later field. A line takes 79 characters with its newline,
      // which fits the buffer.
      std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n", k + 1,
                    k + 1, shapes[s][k][0], shapes[s][k][1], shapes[s][k][2]);
      text << line;
    }
    paths.push_back((dir / ("shape" + std::to_string(s) + ".pdb")).string());
    test_support::write_file(paths.back(), text.str());
  }
  return paths;
}

TEST(PathList, ClustersBySingleLinkageWithoutIntervalTable) {
  test_support::EngineOptionsReset reset;
  TempDir dir;
  // Switched on beforehand so that the test can see the constructor turn it off again.
  Single::instance().use_bond_vectors = true;
  std::map<size_t, std::vector<size_t>> clusters;
  DistMatrix matrix(two_shape_files(dir), 2, clusters);

  // Each cluster is keyed by a structure index, here its first member, and lists indices into the
  // path vector.
  EXPECT_EQ(clusters, (std::map<size_t, std::vector<size_t>>{{0, {0, 1}}, {2, {2, 3}}}));
  EXPECT_EQ(matrix._rows, nullptr);
  EXPECT_EQ(matrix._rmsd_method, 1);
  // Four atoms, not three bond directions: the option set above had no effect on the loaded
  // structures.
  EXPECT_EQ(matrix._nb_atoms, 4);
  // This constructor fills in neither the diagonal nor the names, so code that relies on them
  // can't be used on such a matrix.
  EXPECT_FALSE(matrix._diagonal.was_initialized());
  EXPECT_TRUE(matrix._names.empty());
  // Side effects that stay for every later matrix of the process.
  EXPECT_TRUE(Single::instance().no_matrix);
  EXPECT_FALSE(Single::instance().use_bond_vectors);
}

TEST(PathList, EmptyListIsFatal) {
  TempDir dir;
  // The empty vector is refused with exit status 1, which again calls for a child process.
  const auto result = test_support::run_in_child(dir.path(), [] {
    std::map<size_t, std::vector<size_t>> clusters;
    DistMatrix matrix(std::vector<std::string>{}, 1, clusters);
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "fatal: no structure to cluster: the list of PDB paths is empty\n");
}

}  // namespace
