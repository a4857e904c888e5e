#include "engine/SimpPDB.hh"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_fixtures.hh"
#include "support/in_child.hh"
#include "support/test_support.hh"

namespace {

using test_support::engine_fixture;
using Point = std::array<float, 3>;

std::vector<Point> atoms_of(const SimPDB& pdb) {
  std::vector<Point> atoms;
  for (int k = 0; k < pdb._nb_atoms; ++k) atoms.push_back({pdb._xyz[3 * k], pdb._xyz[3 * k + 1], pdb._xyz[3 * k + 2]});
  return atoms;
}

std::vector<Point> centred(std::vector<Point> atoms) {
  Point mean{0, 0, 0};
  for (const Point& a : atoms)
    for (int c = 0; c < 3; ++c) mean[c] += a[c] / static_cast<float>(atoms.size());
  for (Point& a : atoms)
    for (int c = 0; c < 3; ++c) a[c] -= mean[c];
  return atoms;
}

void expect_atoms(const std::vector<Point>& expected, const std::vector<Point>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t k = 0; k < expected.size(); ++k)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[k][c], actual[k][c], 1e-4) << "atom " << k << " axis " << c;
}

// The CA records of a plain single-chain model, straight from their columns.
std::vector<Point> plain_ca_records(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<Point> atoms;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ATOM", 0) == 0 && line.substr(12, 4) == " CA ")
      atoms.push_back({std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)), std::stof(line.substr(46, 8))});
  return atoms;
}

std::string ca_line(int serial, int residue, float x, float y, float z) {
  char line[100];
  std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C", serial,
                residue, x, y, z);
  return line;
}

struct ReadingCase {
  const char* file;
  std::vector<Point> raw;  // the CA atoms the rules take, before centring
};

class ReadingRules : public testing::TestWithParam<ReadingCase> {};

// Every file is read both without and with the expected count; the atoms are
// the raw ones minus their mean.
TEST_P(ReadingRules, TakesTheCaAtomsTheColumnRulesSelect) {
  const ReadingCase& c = GetParam();
  const std::string path = engine_fixture(c.file).string();
  const SimPDB all(path.c_str(), false);
  EXPECT_EQ(all._name, path);
  expect_atoms(centred(c.raw), atoms_of(all));
  const SimPDB counted(path.c_str(), static_cast<int>(c.raw.size()), false);
  expect_atoms(centred(c.raw), atoms_of(counted));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadingRules,
    testing::Values(
        // Reading stops at the first ENDMDL: model 2 is not read.
        ReadingCase{"two_models.pdb", {{0, 0, 0}, {3.8f, 0, 0}, {3.8f, 3.8f, 0}}},
        // TER before the first CA does not stop; chain B is skipped, A, a, C, c
        // and blank are taken; a second location and an insertion code with the
        // same residue number are dropped; HETATM counts; the TER after the
        // atoms ends the reading.
        ReadingCase{
            "chains_altloc.pdb",
            {{1, 2, -1}, {3, 6, -3}, {4, 8, -4}, {5, 10, -5}, {6, 12, -6}, {7, 14, -7}, {8, 16, -8}, {9, 18, -9}}},
        // A line longer than 399 characters is one line (the CA record in its
        // tail is not an atom); a CA record cut off before the end of its z field
        // and a bare "ATOM" are skipped; the last line has no line end.
        ReadingCase{"odd_lines.pdb", {{1, 1, 1}, {2, 2, 2}, {4, 4, 4}}}),
    [](const testing::TestParamInfo<ReadingCase>& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(SimPDB, BondVectorsLeadTheArrayAndTheLastAtomKeepsItsCoordinates) {
  const std::string path = engine_fixture("three_cas.pdb").string();
  const SimPDB pdb(path.c_str(), true);
  expect_atoms({{0, 1, 0}, {0, 0, 1}, {0, 3.8f, 7.6f}}, atoms_of(pdb));
}

// The room always fits the reading: -1 as the expected count takes every CA
// atom, and reading again into a record made for fewer atoms is safe.
TEST(SimPDB, EachReadingMakesItsOwnRoom) {
  const std::string chains = engine_fixture("chains_altloc.pdb").string();
  const SimPDB all(chains.c_str(), -1, false);
  EXPECT_EQ(all._nb_atoms, 8);

  const std::string three = engine_fixture("three_cas.pdb").string();
  SimPDB reread(three.c_str(), 3, false);
  reread._name = chains;
  reread.read(-1, false);
  EXPECT_EQ(reread._nb_atoms, 8);
  EXPECT_NEAR(reread._xyz[3 * 7], 9.0f - 43.0f / 8.0f, 1e-5);
}

TEST(SimPDB, ReadsWholeRealModelsCentred) {
  struct RealCase {
    std::filesystem::path file;
    int nb_ca;
  };
  const auto data = test_support::shared_data();
  for (const RealCase& c : {RealCase{data / "ctf_decoys_629/models/1ctf.a10043_r.pdb", 68},  // blank chain
                            RealCase{data / "a3y_nmr_32/models/2MI7_m0001.pdb", 67},         // hydrogens
                            RealCase{data / "ubq_nmr_398/models/1D3Z_m0001.pdb", 69}}) {
    SCOPED_TRACE(c.file.string());
    const SimPDB pdb(c.file.c_str(), c.nb_ca, false);
    const std::vector<Point> expected = plain_ca_records(c.file);
    ASSERT_EQ(static_cast<int>(expected.size()), c.nb_ca);
    expect_atoms(centred(expected), atoms_of(pdb));
  }
}

TEST(SimPDB, MissingFileEndsWithStatusZeroNamingIt) {
  test_support::TempDir dir;
  const auto result = test_support::run_in_child(dir.path(), [] { SimPDB pdb("no_such.pdb", false); });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "Cannot find protein file |no_such.pdb|\n");
  EXPECT_EQ(result.out, "");
}

TEST(SimPDB, OtherCaCountThanExpectedIsFatal) {
  const std::string path = engine_fixture("chains_altloc.pdb").string();
  for (const int expected : {7, 9}) {
    test_support::TempDir dir;
    const auto result = test_support::run_in_child(dir.path(), [&] { SimPDB pdb(path.c_str(), expected, false); });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "fatal: " + path + ": read 8 atoms while expecting " + std::to_string(expected) + "\n");
  }
}

// The reader that raises what the constructors print and end the process with
// (a fuzz target's way in), and reads as they do otherwise.
TEST(SimPDB, ReadFileRaisesWhatTheConstructorsPrint) {
  const std::string path = engine_fixture("chains_altloc.pdb").string();
  EXPECT_EQ(SimPDB::read_file(path.c_str(), 8, false)->_nb_atoms, 8);
  const auto raised = [](const char* file, int expected) {
    try {
      SimPDB::read_file(file, expected, false);
    } catch (const StructureFileError& error) {
      return std::string(error.what());
    }
    return std::string("nothing raised");
  };
  EXPECT_EQ(raised("no_such.pdb", -1), "Cannot find protein file |no_such.pdb|");
  EXPECT_EQ(raised(path.c_str(), 7), "fatal: " + path + ": read 8 atoms while expecting 7");

  // What is no regular file is refused before it is opened (a FIFO would
  // block), and so is a coordinate that is not a number.
  test_support::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.pdb").c_str(), 0600), 0);
  const std::string fifo = (dir / "fifo.pdb").string();
  EXPECT_EQ(raised(fifo.c_str(), -1), "fatal: " + fifo + ": is a FIFO, not a regular file");
  EXPECT_EQ(raised("/dev/zero", -1), "fatal: /dev/zero: is a character device, not a regular file");
  const std::string nan = (dir / "nan.pdb").string();
  test_support::write_file(nan, "ATOM      1  CA  ALA A   1         nan   0.000   0.000  1.00  0.00           C\n");
  EXPECT_EQ(raised(nan.c_str(), -1), "fatal: " + nan + ": line 1: coordinate \"     nan\" is not a finite number");
}

// Without an expected count a structure has room for 4000 CA atoms; a file with
// more is refused rather than written past that room. With the count given the
// room is that count.
TEST(SimPDB, MoreThan4000CaAtomsNeedAnExpectedCount) {
  test_support::TempDir dir;
  const auto path = dir / "big.pdb";
  std::ostringstream text;
  for (int k = 0; k < 4001; ++k) text << ca_line(k + 1, k + 1, 0.01f * k, 0.5f, -0.02f * k) << '\n';
  test_support::write_file(path, text.str());

  const auto refused = test_support::run_in_child(dir.path(), [&] { SimPDB pdb(path.c_str(), false); });
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "fatal: " + path.string() + ": read 4001 CA atoms, more than the 4000 a structure can hold\n");

  const SimPDB counted(path.c_str(), 4001, false);
  ASSERT_EQ(counted._nb_atoms, 4001);
  EXPECT_NEAR(counted._xyz[3 * 4000], 20.0, 1e-2);
}

TEST(SimPDB, NumberFieldsIgnoreBlanks) {
  EXPECT_FLOAT_EQ(toFloat("  -12.500"), -12.5f);
  EXPECT_FLOAT_EQ(toFloat(" 1 .5 "), 1.5f);
  EXPECT_FLOAT_EQ(toFloat(""), 0.0f);
  EXPECT_EQ(toInt("  42 "), 42);
  EXPECT_EQ(toInt(" 12A  "), 12);
  EXPECT_EQ(toInt("  -3"), -3);
}

}  // namespace
