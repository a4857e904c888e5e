/*
 * Checks how structures are read from PDB and mmCIF text, cut, converted to centroid form,
 * compared by CA RMSD and written back as PDB text, and how program options are gathered. The
 * usual path is a model file read into a Pose, whose residues are then held against the file's own
 * text, parsed here by column without the library's reader. Writing is tested by reading the
 * result back, by comparing bytes with the source file or with printf, and by provoking failures.
 * Residues and atoms in a Pose count from 1, while sequence strings and line columns count from 0,
 * so many expected values differ by one. Tests that need the packed set do without it where tar or
 * xz is not installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/io/pdb/pdb_writer.hh"
#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/scoring/ScoreFunction.hh"
#include "core/scoring/rms_util.hh"
#include "protocols/init.hh"
#include "support/poses.hh"
#include "support/test_support.hh"

namespace {

namespace fs = std::filesystem;
using core::pose::Pose;
using test_support::expect_same_pose;
using test_support::TempDir;
using test_support::write_gzipped;

// These 69 letters belong to models whose file numbering starts at 2. Letter k of the string,
// counted from 0, is therefore residue k + 1 of the pose and number k + 2 in the file: the last
// letter, k = 68, is residue 69 with number 70.
const std::string ubiquitin = "QIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLV";
// 68 letters, one fewer than the ubiquitin string; the RMSD tests use this difference to get poses
// of unequal length. The models of this set have a blank chain id and start at number 1, so
// residue index and file number agree.
const std::string ctf = "EFDVILKAAGANKVAVIKAVRGATGLGLKEAKDLVESAPAALKEGVSKDDAEALKKALEEAGAEVEVK";
const std::string a3y = "GSRVKALEEKVKALEEKVKALGGGGRIEELKKKYEELKKKIEELGGGGEVKKVEEEVKKLEEEIKKL";
// The literal runs to 136 letters, 104 and 32. The reference mmCIF file yields 134 residues, so
// its test compares with the first 134 letters only.
const std::string dsbe =
    "ADERLQFTATTLSGAPFDGASLQGKPAVLWFWTPWCPFCNAEAPSLSQVAAANPAVTFVGIATRADVGAMQSFVSKYNLNFTNLNDADGVIWARYNVPWQPAFV"
    "FYRADGTSTFVNNPTAAMSQDELSGRVAALTS";

fs::path model(const std::string& set, const std::string& name) {
  return test_support::shared_data() / set / "models" / name;
}

// Exceptions pass through to the caller; read_error depends on that to get at the message.
Pose read(const fs::path& path) {
  Pose pose;
  core::io::pdb::pose_from_pdb(pose, path.string(), false);
  return pose;
}

// An atom record as the file text has it, read by columns.
struct AtomRecord {
  // The name is stored without its padding, so that it compares equal to the name an Atom reports.
  std::string name;
  std::string residue_name;
  // An empty string stands for a blank chain field.
  std::string chain;
  int number;
  double x, y, z;
};

// Strips spaces only, at both ends. A field of nothing but spaces gives "", which is handled first
// because find_last_not_of would have no position to return.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An independent reading of the file, so that a mistake in the library's reader cannot hide in the
// expected values. It takes ATOM records only and does not stop at ENDMDL, so it suits files with
// one model. A line that ends before a field, or a field that is not a number, makes substr, stoi
// or stod throw, which fails the test.
std::vector<AtomRecord> atom_records(const fs::path& path) {
  std::vector<AtomRecord> records;
  // The offsets count from 0. The chain is taken from two columns, 20 and 21, and the number from
  // the four after them; the coordinates are three fields of eight columns starting at 30, 38 and
  // 46.
  for (const auto& line : test_support::split_lines(test_support::read_file(path)))
    if (line.starts_with("ATOM  "))
      records.push_back({trimmed(line.substr(12, 4)), line.substr(17, 3), trimmed(line.substr(20, 2)),
                         std::stoi(line.substr(22, 4)), std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)),
                         std::stod(line.substr(46, 8))});
  return records;
}

// The record is compared as a plain prefix, and the lines come back whole with their trailing
// spaces, so comparing two results also compares the padding.
std::vector<std::string> lines_starting_with(const std::string& text, const std::string& record) {
  std::vector<std::string> lines;
  for (const auto& line : test_support::split_lines(text))
    if (line.starts_with(record)) lines.push_back(line);
  return lines;
}

// The error text of reading path, or "" when it reads.
std::string read_error(const fs::path& path) {
  try {
    read(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  // The empty text also fails a check for "path: " at the start of the message, so a file that
  // wrongly reads is reported by the same expectation as one with a wrong message.
  return "";
}

// Unpacks the listed members of a shared .tar.xz set into folder; false when
// tar or xz is not installed.
bool unpack(const std::string& archive, const std::vector<std::string>& members, const fs::path& folder) {
  // Both programs are looked up first because tar starts xz itself for the J option; with tar
  // alone the unpacking would fail instead of being skipped.
  const auto tar = test_support::program_on_path("tar");
  if (tar.empty() || test_support::program_on_path("xz").empty()) return false;
  // The members follow the options as further arguments, and tar recreates their paths below
  // folder, so a member "a/b.cif" ends up at folder / "a/b.cif".
  std::vector<std::string> arguments{"-xJf", (test_support::shared_data() / archive).string(), "-C", folder.string()};
  arguments.insert(arguments.end(), members.begin(), members.end());
  const auto result = test_support::run(tar, arguments, folder);
  // Once both programs are there, a failing tar is recorded as a test failure, besides the false
  // that is returned.
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.exit_status == 0;
}

TEST(PoseFromPdb, ReadsTheModelsOfEachSet) {
  struct Case {
    std::string set, file, sequence, first_chain;
    int first_number;
  };
  // The four sets differ in what the reader has to cope with: the third has a blank chain id,
  // which must come back as an empty string, and the ubiquitin sets start at number 2 rather than
  // 1.
  for (const auto& c : std::vector<Case>{{"ubq_nmr_398", "1D3Z_m0001.pdb", ubiquitin, "A", 2},
                                         {"ubq_xray_46", "xray_f000.pdb", ubiquitin, "A", 2},
                                         {"ctf_decoys_629", "1ctf.a10043_r.pdb", ctf, "", 1},
                                         {"a3y_nmr_32", "2MI7_m0001.pdb", a3y, "A", 1}}) {
    SCOPED_TRACE(c.file);
    const Pose pose = read(model(c.set, c.file));
    EXPECT_EQ(pose.total_residue(), c.sequence.size());
    EXPECT_EQ(pose.sequence(), c.sequence);
    EXPECT_EQ(pose.residue(1).pdb_label().chain_id, c.first_chain);
    EXPECT_EQ(pose.residue(1).pdb_label().number, c.first_number);
    // seqpos is the place in the pose and is independent of the number in the file: residue 1 of
    // the ubiquitin models has seqpos 1 and label number 2.
    for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
      EXPECT_EQ(pose.residue(i).seqpos(), i);
      EXPECT_EQ(pose.residue(i).chain(), 1u);
      EXPECT_TRUE(pose.residue(i).is_protein());
    }
  }
}

TEST(PoseFromPdb, KeepsEveryAtomWithItsCoordinatesAndElement) {
  for (const auto& path : {model("ubq_nmr_398", "2K39_m0062.pdb"), model("ctf_decoys_629", "1ctf.a10043_r.pdb"),
                           model("a3y_nmr_32", "2MI7_m0001.pdb")}) {
    SCOPED_TRACE(path.filename().string());
    const Pose pose = read(path);
    const auto records = atom_records(path);
    // Runs over the file's records while the loops run over the pose, so atoms must come in file
    // order. An atom too many stops at the ASSERT_LT before records is indexed past its end; an
    // atom too few shows in the final comparison of k with the record count.
    std::size_t k = 0;
    for (std::size_t i = 1; i <= pose.total_residue(); ++i)
      for (const auto& atom : pose.residue(i).atoms()) {
        ASSERT_LT(k, records.size());
        const auto& record = records[k++];
        ASSERT_EQ(atom.name(), record.name);
        ASSERT_EQ(pose.residue(i).name3(), record.residue_name);
        ASSERT_EQ(pose.residue(i).pdb_label().number, record.number);
        // Compared exactly, without a tolerance: both sides come from the same decimal text, so a
        // coordinate rounded on the way would show here.
        ASSERT_EQ(atom.xyz(), numeric::xyzVector(record.x, record.y, record.z)) << record.name << " " << i;
        // The charge columns ("N1+") and a missing element column must not
        // spoil the element.
        const char first = record.name[0];
        // Derives the element from the first letter of the trimmed atom name: "HA" gives H, "OD1"
        // gives O, and names such as "CA" fall to C. This works because the three chosen models
        // hold no other elements; a model with selenium or a metal would need another rule.
        ASSERT_EQ(atom.element(),
                  std::string(1, first == 'H' || first == 'N' || first == 'O' || first == 'S' ? first : 'C'));
      }
    EXPECT_EQ(k, records.size());
  }
}

TEST(PoseFromPdb, IsProteinCaFindsExactlyTheCaAtoms) {
  const Pose pose = read(model("a3y_nmr_32", "2MI7_m0001.pdb"));
  // Counting the hits catches a CA that was missed, and the name check inside the loop catches
  // another atom taken for one. Both are needed for "exactly".
  std::size_t found = 0;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i)
    for (std::size_t j = 1; j <= pose.residue(i).natoms(); ++j)
      if (core::scoring::is_protein_CA(pose, pose, i, j)) {
        EXPECT_EQ(pose.residue(i).atom_name(j), "CA");
        ++found;
      }
  EXPECT_EQ(found, pose.total_residue());
}

TEST(PoseFromPdb, MapsModifiedResiduesAndDropsWatersLigandsAndOtherLocations) {
  TempDir folder;
  // Serials 3 to 5 are a modified residue inside the chain, 7 to 10 two alternate locations, and
  // 11 and 12 a residue that shares number 3 and differs by insertion code. Serials 14 to 16
  // follow the chain's TER: a ligand, a lone glycine as HETATM and a water, none of which may
  // reach the pose. A second chain comes after them.
  const std::string text =
      "ATOM      1  N   ALA A   1      10.000  10.000  10.000  1.00 10.00           N  \n"
      "ATOM      2  CA  ALA A   1      11.000  10.000  10.000  1.00 10.00           C  \n"
      "HETATM    3  N   MSE A   2      12.000  10.000  10.000  1.00 10.00           N  \n"
      "HETATM    4  CA  MSE A   2      13.000  10.000  10.000  1.00 10.00           C  \n"
      "HETATM    5 SE   MSE A   2      13.500  11.000  10.000  1.00 10.00          SE  \n"
      "ATOM      6  N   SER A   3      14.000  10.000  10.000  1.00 10.00           N  \n"
      "ATOM      7  CA ASER A   3      15.000  10.000  10.000  0.60 10.00           C  \n"
      "ATOM      8  CA BSER A   3      15.500  10.000  10.000  0.40 10.00           C  \n"
      "ATOM      9  OG ASER A   3      16.000  11.000  10.000  0.60 10.00           O  \n"
      "ATOM     10  OG BSER A   3      16.500  11.000  10.000  0.40 10.00           O  \n"
      "ATOM     11  N   THR A   3A     17.000  10.000  10.000  1.00 10.00           N  \n"
      "ATOM     12  CA  THR A   3A     18.000  10.000  10.000  1.00 10.00           C  \n"
      "TER      13      THR A   3A\n"
      "HETATM   14  PG  ATP A 101      20.000  20.000  20.000  1.00 10.00           P  \n"
      "HETATM   15  CA  GLY A 102      21.000  20.000  20.000  1.00 10.00           C  \n"
      "HETATM   16  O   HOH A 201      30.000  30.000  30.000  1.00 10.00           O  \n"
      "ATOM     17  N   GLY B   1      40.000  10.000  10.000  1.00 10.00           N  \n"
      "ATOM     18  CA  GLY B   1      41.000  10.000  10.000  1.00 10.00           C  \n"
      "TER      19      GLY B   1\n"
      "END\n";
  test_support::write_file(folder / "mixed.pdb", text);
  const Pose pose = read(folder / "mixed.pdb");

  // The single G is the glycine of chain B. Had the HETATM glycine numbered 102 been kept, there
  // would be two.
  ASSERT_EQ(pose.sequence(), "AMSTG");
  // The residue is renamed from MSE to MET, but its selenium atom stays as it is in the file:
  // third in order and with element SE.
  EXPECT_EQ(pose.residue(2).name3(), "MET");
  EXPECT_EQ(pose.residue(2).atom(3).element(), "SE");
  const auto& serine = pose.residue(3);
  // N, CA and OG: N has no alternate location, and of the two locations of CA and OG only the
  // first, A, is kept.
  ASSERT_EQ(serine.natoms(), 3u);
  EXPECT_EQ(serine.xyz(serine.atom_index("CA")), numeric::xyzVector(15.0, 10.0, 10.0));
  EXPECT_EQ(serine.xyz(serine.atom_index("OG")), numeric::xyzVector(16.0, 11.0, 10.0));
  // The insertion code is held apart from the number, so "3A" is number 3 with code 'A'. It makes
  // a residue of its own without starting a new chain, as the next line checks.
  EXPECT_EQ(pose.residue(4).pdb_label(), (core::conformation::PdbLabel{"A", 3, 'A'}));
  EXPECT_EQ(pose.residue(4).chain(), 1u);
  EXPECT_EQ(pose.residue(5).pdb_label().chain_id, "B");
  EXPECT_EQ(pose.residue(5).chain(), 2u);
}

TEST(PoseFromPdb, ReadsOnlyTheFirstModel) {
  TempDir folder;
  // The second model repeats residue 1 with another name and adds a residue 2, so either merging
  // the models or taking the last one would give a sequence other than "A".
  test_support::write_file(folder / "models.pdb",
                           "MODEL        1\n"
                           "ATOM      1  CA  ALA A   1      11.000  10.000  10.000  1.00 10.00           C\n"
                           "ENDMDL\n"
                           "MODEL        2\n"
                           "ATOM      1  CA  GLY A   1      11.000  10.000  10.000  1.00 10.00           C\n"
                           "ATOM      2  CA  GLY A   2      14.000  10.000  10.000  1.00 10.00           C\n"
                           "ENDMDL\n");
  EXPECT_EQ(read(folder / "models.pdb").sequence(), "A");
}

TEST(PoseFromPdb, ReadsGzippedFiles) {
  TempDir folder;
  const auto original = model("ubq_nmr_398", "1D3Z_m0001.pdb");
  write_gzipped(folder / "model.pdb.gz", test_support::read_file(original));
  expect_same_pose(read(original), read(folder / "model.pdb.gz"));
}

TEST(PoseFromPdb, ReadsMmcifWithAuthorNumberingFirstLocationAndNoWaters) {
  TempDir folder;
  if (!unpack("dsbe_af2_1136.tar.xz", {"dsbe_af2_1136/reference_1lu4.cif"}, folder.path()))
    GTEST_SKIP() << "tar or xz is not installed";
  const Pose pose = read(folder / "dsbe_af2_1136/reference_1lu4.cif");
  ASSERT_EQ(pose.total_residue(), 134u);
  EXPECT_EQ(pose.sequence(), dsbe.substr(0, 134));
  // The label carries the author numbering, which is 1000 higher than the place in the pose:
  // residue 1 is 1001 and residue 92 below is 1092. A missing insertion code is a space.
  EXPECT_EQ(pose.residue(1).pdb_label(), (core::conformation::PdbLabel{"A", 1001, ' '}));
  const auto& tryptophan = pose.residue(92);
  EXPECT_EQ(tryptophan.pdb_label().number, 1092);
  EXPECT_EQ(tryptophan.xyz(tryptophan.atom_index("CB")), numeric::xyzVector(19.320, 6.716, 36.923));
  // The literal is a float because the expected value is 0.48 in single precision; widened to
  // double it differs from the double 0.48 by more than EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(tryptophan.atom(tryptophan.atom_index("CB")).occupancy(), 0.48f);
}

TEST(PoseFromPdb, ReadsASmallMmcif) {
  TempDir folder;
  // The label columns say chain A, residues 1 and 2, while the author columns say chain X,
  // residues 7 and 8, so the test can tell which pair was used. The last row repeats the first
  // atom under model 2 with other coordinates; taking it would change the position expected for
  // atom 1.
  test_support::write_file(folder / "small.cif",
                           "data_TEST\n"
                           "loop_\n"
                           "_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
                           "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
                           "_atom_site.label_asym_id\n_atom_site.label_entity_id\n_atom_site.label_seq_id\n"
                           "_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                           "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n"
                           "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n"
                           "ATOM 1 N N . GLY A 1 1 ? 1.0 2.0 3.0 1.0 5.0 7 X 1\n"
                           "ATOM 2 C CA . GLY A 1 1 ? 2.0 2.0 3.0 1.0 5.0 7 X 1\n"
                           "HETATM 3 SE SE . MSE A 1 2 ? 3.0 4.0 3.0 1.0 5.0 8 X 1\n"
                           "HETATM 4 C CA . MSE A 1 2 ? 3.0 2.0 3.0 1.0 5.0 8 X 1\n"
                           "HETATM 5 O O . HOH B 2 . ? 9.0 9.0 9.0 1.0 5.0 100 X 1\n"
                           "ATOM 6 N N . GLY A 1 1 ? 7.0 7.0 7.0 1.0 5.0 7 X 2\n");
  const Pose pose = read(folder / "small.cif");
  ASSERT_EQ(pose.sequence(), "GM");
  EXPECT_EQ(pose.residue(1).pdb_label(), (core::conformation::PdbLabel{"X", 7, ' '}));
  EXPECT_EQ(pose.residue(1).xyz(1), numeric::xyzVector(1.0, 2.0, 3.0));
  EXPECT_EQ(pose.residue(2).name3(), "MET");
}

// Connection records that end inside their last fields (a trimmed distance or
// link id): their columns are read as blank, never past the line's end (an
// AddressSanitizer build checks the latter).
TEST(PoseFromPdb, ReadsConnectionRecordsEndingInsideTheirLastFields) {
  TempDir folder;
  const std::string atoms =
      "ATOM      1  N   GLY X   7       1.000   2.000   3.000  1.00  0.00           N\n"
      "ATOM      2  CA  GLY X   7       2.000   2.000   3.000  1.00  0.00           C\n";
  // Each 73 columns long, ending in the blank column before the distance or
  // link id; as the last line of a file, one column longer.
  const std::string ssbond = "SSBOND   1 CYS A    6    CYS A  127                          1555   1555 ";
  const std::string link = "LINK         C   GLY X   7                 N   GLY X   8     1555   1555 ";
  const std::string linkr = "LINKR        C   GLY X   7                 N   GLY X   8                 ";
  // The last record is the SSBOND line under a lower-case name of the same six-letter width, which
  // leaves the remaining columns where they were.
  for (const std::string& record : {ssbond, link, linkr, "cispep" + ssbond.substr(6)}) {
    SCOPED_TRACE(record);
    // The record is tried at both ends of the file: first with a line after it, then as the very
    // last line with no newline, where one extra character makes it a column longer and nothing
    // follows it in the text.
    for (const std::string& text : {record + "\n" + atoms + "END\n", atoms + record + "n"}) {
      test_support::write_file(folder / "linked.pdb", text);
      const Pose pose = read(folder / "linked.pdb");
      ASSERT_EQ(pose.sequence(), "G");
      EXPECT_EQ(pose.residue(1).xyz(2), numeric::xyzVector(2.0, 2.0, 3.0));
    }
  }
}

TEST(PoseFromPdb, RaisesAClearErrorNamingTheFile) {
  TempDir folder;
  test_support::write_file(folder / "empty.pdb", "");
  test_support::write_file(folder / "notes.pdb", "These are my notes.\nNothing structural here.\n");
  test_support::write_file(folder / "water.pdb",
                           "HETATM    1  O   HOH A   1      30.000  30.000  30.000  1.00 10.00           O  \nEND\n");
  test_support::write_file(folder / "short.pdb", "ATOM      1  N   ALA A   1      10.000\n");
  // The length is given because the literal contains a zero byte as its fourth character; without
  // it the string would end after three bytes. 24 is those four bytes plus the 20 characters of
  // text.
  test_support::write_file(folder / "broken.pdb.gz", std::string("\x1f\x8b\x08\x00garbage-after-header", 24));
  test_support::write_file(folder / "bad.cif", "data_X\nloop_\n_atom_site.id\n'unterminated\n");
  fs::create_directory(folder / "folder.pdb");

  // The reasons are looked for as parts of the message, so its wording may grow around them. The
  // missing file and the folder must give reasons of their own and not a general read failure.
  const struct {
    std::string file, reason;
  } cases[] = {{"missing.pdb", "no such file"},       {"empty.pdb", "empty file"},
               {"notes.pdb", "not a structure file"}, {"water.pdb", "no protein residue"},
               {"short.pdb", "not a structure file"}, {"broken.pdb.gz", "cannot read"},
               {"bad.cif", "not a structure file"},   {"folder.pdb", "is a directory"}};
  for (const auto& c : cases) {
    const std::string path = (folder / c.file).string();
    const std::string error = read_error(path);
    // The message must start with the path exactly as it was passed in, followed by a colon and a
    // space.
    EXPECT_TRUE(error.starts_with(path + ": ")) << c.file << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
  }
}

TEST(DumpPdb, WritesTheStandardLayoutThatReadsBackUnchanged) {
  TempDir folder;
  // This set's files are in the standard layout with the element column, so
  // the written atom records must match them byte for byte.
  const auto original = model("ubq_nmr_398", "1D3Z_m0001.pdb");
  const Pose pose = read(original);
  pose.dump_pdb((folder / "copy.pdb").string(), "1");
  const std::string written = test_support::read_file(folder / "copy.pdb");
  EXPECT_EQ(lines_starting_with(written, "ATOM"), lines_starting_with(test_support::read_file(original), "ATOM"));
  // The model has four atoms in each of its 69 residues, 276 in all, so the TER record takes
  // serial 277. Its 26 characters of text and 54 spaces fill a line of 80 columns, as do END and
  // its 77 spaces below.
  EXPECT_EQ(lines_starting_with(written, "TER"),
            (std::vector<std::string>{"TER     277      VAL A  70" + std::string(54, ' ')}));
  EXPECT_TRUE(written.ends_with("\nEND" + std::string(77, ' ') + "\n"));
  expect_same_pose(pose, read(folder / "copy.pdb"));

  for (const auto& other : {model("ctf_decoys_629", "1ctf.a10043_r.pdb"), model("a3y_nmr_32", "2MI7_m0001.pdb")}) {
    SCOPED_TRACE(other.filename().string());
    const Pose source = read(other);
    source.dump_pdb((folder / "other.pdb").string());
    expect_same_pose(source, read(folder / "other.pdb"));
  }
}

TEST(DumpPdb, AWindowKeepsTheModelsNumberingAndCountsAtomsFromOne) {
  TempDir folder;
  const Pose pose = read(model("ubq_nmr_398", "1D3Z_m0001.pdb"));
  const Pose window(pose, 10, 26);
  // Residues 10 to 26, both ends included, are 17 residues. In the string that is substr(9, 17),
  // and in the file's numbering 11 to 27, since the model starts at 2.
  ASSERT_EQ(window.total_residue(), 17u);
  EXPECT_EQ(window.sequence(), ubiquitin.substr(9, 17));
  EXPECT_EQ(window.residue(1).seqpos(), 1u);
  window.dump_pdb((folder / "window.pdb").string());

  const auto atoms = atom_records(folder / "window.pdb");
  ASSERT_EQ(atoms.size(), 17u * 4);
  EXPECT_EQ(atoms.front().number, 11);
  EXPECT_EQ(atoms.back().number, 27);
  const auto lines = lines_starting_with(test_support::read_file(folder / "window.pdb"), "ATOM");
  // Serials restart for the window: 17 residues of four atoms run from 1 to 68. The residue
  // numbers, by contrast, stay those of the model.
  EXPECT_EQ(lines.front().substr(6, 5), "    1");
  EXPECT_EQ(lines.back().substr(6, 5), "   68");
  expect_same_pose(window, read(folder / "window.pdb"));
}

TEST(DumpPdb, FailureRaisesWithTheFileNameAndLeavesNoFile) {
  TempDir folder;
  const Pose pose = read(model("ubq_nmr_398", "1D3Z_m0001.pdb"));
  test_support::write_file(folder / "plain_file", "x");
  fs::create_directory(folder / "taken.pdb");
  fs::create_directory(folder / "locked");
  // Without write permission on the folder no file can be created in it, though it can still be
  // listed and entered.
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);

  // Three different obstacles: a parent folder that does not exist, a parent that is a plain file,
  // and a target name already held by a folder. The last must survive the failed write, still a
  // folder and still empty.
  std::vector<fs::path> targets{folder / "no_such_folder" / "out.pdb", folder / "plain_file" / "out.pdb",
                                folder / "taken.pdb"};
  if (geteuid() != 0) targets.push_back(folder / "locked" / "out.pdb");  // root writes anywhere
  for (const auto& target : targets) {
    try {
      pose.dump_pdb(target.string(), "1");
      ADD_FAILURE() << "no error for " << target;
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(target.string() + ": ")) << error.what();
    }
  }
  EXPECT_TRUE(fs::is_directory(folder / "taken.pdb"));
  EXPECT_TRUE(fs::is_empty(folder / "taken.pdb"));
  // The three expected entries are the ones made above: plain_file, taken.pdb and locked.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
  fs::permissions(folder / "locked", fs::perms::owner_all);
}

// The records against C's own printf with the format the layout is defined
// by, on values whose rounding is delicate: halfway cases in decimal that
// are not halfway in binary and the reverse, negative values that round to
// zero, the widest values that fit, and many random ones.
TEST(DumpPdb, FormatsEveryFieldAsPrintfDoes) {
  std::vector<double> values = {0.0,      -0.0,     0.0005,   -0.0005,   1.0005,    2.0625, -0.0004,
                                999.9995, -999.999, 9999.999, -99.9995,  0.1 + 0.2, 1e-9,   123.4565,
                                0.125,    -0.125,   5.0e-4,   1234.5675, 0.0625,    -1.0625};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> spread(-999.0, 9999.0);
  // The 20 fixed values, these 3000 and the 1000 after them make 4020, used three at a time as
  // coordinates, which gives 1340 atoms. The range from -999 to 9999 keeps each value within the
  // eight columns of %8.3f. The fixed seed makes the same values come up in repeated runs with the
  // same library.
  for (int k = 0; k < 3000; ++k) values.push_back(spread(random));
  // Rounds to steps of 0.0005: 12.3456 times 2000 is 24691.2, rounds to 24691 and gives 12.3455,
  // which lies halfway between two printed values in decimal but not exactly so in binary.
  for (int k = 0; k < 1000; ++k) values.push_back(std::round(spread(random) * 2000.0) / 2000.0);  // x.xxx5 ties

  struct Label {
    const char* atom;
    const char* element;
    const char* chain;
    int number;
    char insertion;
  };
  // The chain id changes from each label to the next, and from the last back to the first, so no
  // two neighbouring residues share a chain; the serial count below relies on this. The entries
  // also cover a four-letter name, a two-letter element, an empty element, a two-letter chain and
  // negative numbers.
  const Label labels[] = {{"CA", "C", "A", 1, ' '},
                          {"HD21", "H", "B", -12, 'A'},
                          {"SE", "SE", "", 9999, 'Z'},
                          {"OXT", "O", "AB", 42, ' '},
                          {"N", "", "x", -999, ' '}};
  Pose pose;
  std::vector<std::string> expected;
  std::size_t serial = 0;
  for (std::size_t v = 0; v + 2 < values.size(); v += 3) {
    const Label& label = labels[(v / 3) % std::size(labels)];
    // fmod keeps the values inside their six columns: below 1 for the occupancy and below 999 for
    // the B factor. Both are narrowed to float before they are printed as well, so that both sides
    // format the same number.
    const float occupancy = static_cast<float>(std::fmod(std::fabs(values[v]), 1.0));
    const float b_factor = static_cast<float>(std::fmod(std::fabs(values[v + 1]), 999.0));
    pose.append_residue(core::conformation::Residue(
        "ALA", 'A', true,
        {core::conformation::Atom(label.atom, label.element,
                                  numeric::xyzVector(values[v], values[v + 1], values[v + 2]), occupancy, b_factor)},
        core::conformation::PdbLabel{label.chain, label.number, label.insertion}));
    // A name starts one column in unless it has four letters or its element has two: "CA" of
    // element C becomes " CA", while "HD21" and "SE" start in the first column. The %-4s below
    // then pads on the right.
    const std::string name = std::string(label.atom).size() == 4 || std::string(label.element).size() == 2
                                 ? label.atom
                                 : " " + std::string(label.atom);
    char line[128];
    std::snprintf(line, sizeof line, "ATOM  %5zu %-4s %3s%2s%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s", ++serial,
                  name.c_str(), "ALA", label.chain, label.number, label.insertion, values[v], values[v + 1],
                  values[v + 2], occupancy, b_factor, label.element);
    // The printf format ends at column 78 with the element; the two spaces are the blank charge
    // field that brings the line to 80.
    expected.push_back(line + std::string(2, ' '));
    // Together with the increment in the printf call this makes the atom serials 1, 3, 5 and so
    // on, with the even ones going to the TER records.
    ++serial;  // each residue is a chain of its own, ended by a TER record
  }
  const auto atoms = lines_starting_with(core::io::pdb::pdb_text(pose), "ATOM");
  ASSERT_EQ(atoms.size(), expected.size());
  for (std::size_t k = 0; k < atoms.size(); ++k) ASSERT_EQ(atoms[k], expected[k]) << "atom " << k + 1;
}

// The text of a window straight from its model is that of the window cut
// out of it and written, for windows of real models and for chains that
// change id, and that change number without changing id (a window numbers
// its chains by id alone).
TEST(DumpPdb, AWindowOfAPoseIsWrittenAsTheWindowCutFromIt) {
  const auto full_atom = core::chemical::ChemicalManager::get_instance()->residue_type_set("fa_standard");
  // Builds the expected text the long way: list the residues, copy them into a new pose and write
  // that. With first greater than last the list stays empty, and so does the pose.
  const auto text_of_cut = [&](const Pose& source, std::size_t first, std::size_t last) {
    utility::vector1<std::size_t> indices;
    for (std::size_t i = first; i <= last; ++i) indices.push_back(i);
    Pose window;
    core::io::pdb::pose_from_pose(window, source, *full_atom, indices);
    return core::io::pdb::pdb_text(window);
  };
  Pose chains;
  const char* ids[] = {"A", "A", "B", "B", "B", "A", "A", "", ""};
  // A true starts a new chain even where the id stays the same: at residue 5, between two B
  // residues, and at residue 9, between two blank ids. The chain numbers of the source therefore
  // differ from those that the ids alone would give a window.
  const bool new_chain[] = {false, false, false, false, true, false, false, false, true};
  for (std::size_t k = 0; k < std::size(ids); ++k)
    chains.append_residue(
        core::conformation::Residue("GLY", 'G', true,
                                    {core::conformation::Atom("N", "N", numeric::xyzVector(1.0 * k, 2.0, 3.0)),
                                     core::conformation::Atom("CA", "C", numeric::xyzVector(1.0 * k, 2.5, 3.5))},
                                    core::conformation::PdbLabel{ids[k], static_cast<int>(k) + 1, ' '}),
        new_chain[k]);
  const Pose ubiquitin_model = read(model("ubq_nmr_398", "1D3Z_m0001.pdb"));
  const Pose decoy = read(model("ctf_decoys_629", "1ctf.a10043_r.pdb"));
  for (const Pose* source : std::vector<const Pose*>{&chains, &ubiquitin_model, &decoy}) {
    const std::size_t n = source->total_residue();
    // On the nine-residue pose, 2 to 8 crosses changes of id, and 4 to 7 starts inside chain B and
    // contains the break without a change of id. The min calls keep the ends inside shorter poses,
    // and 3 to 2 is the empty window.
    for (const auto& [first, last] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, n}, {1, 1}, {n, n}, {2, std::min<std::size_t>(n, 8)}, {4, std::min<std::size_t>(n, 7)}, {3, 2}})
      EXPECT_EQ(core::io::pdb::pdb_text(*source, first, last), text_of_cut(*source, first, last))
          << first << ".." << last << " of " << n;
  }
  // Positions count from 1, so 0 is out of range; the second call reaches residue 10 of a pose
  // that has nine.
  EXPECT_THROW(core::io::pdb::pdb_text(chains, 0, 3), std::out_of_range);
  EXPECT_THROW(core::io::pdb::pdb_text(chains, 5, 10), std::out_of_range);
}

TEST(DumpPdb, RefusesValuesThatDoNotFitTheColumns) {
  TempDir folder;
  Pose pose;
  // 12345.678 takes nine characters, one more than a coordinate field holds.
  pose.append_residue(core::conformation::Residue(
      "GLY", 'G', true, {core::conformation::Atom("CA", "C", numeric::xyzVector(12345.678, 0.0, 0.0))},
      core::conformation::PdbLabel{"A", 1, ' '}));
  const auto target = folder / "far.pdb";
  test_support::write_file(target, "old content");
  EXPECT_THROW(pose.dump_pdb(target.string()), std::runtime_error);
  // A refused write must leave an existing file with its former content, so the target may not be
  // emptied before the values are known to fit.
  EXPECT_EQ(test_support::read_file(target), "old content");
}

TEST(PoseFromPose, TakesTheListedResiduesInListOrder) {
  const Pose source = read(model("ctf_decoys_629", "1ctf.a10043_r.pdb"));
  const auto full_atom = core::chemical::ChemicalManager::get_instance()->residue_type_set("fa_standard");
  ASSERT_TRUE(full_atom);
  Pose picked;
  // The list is deliberately out of order. Residues 10, 3 and 4 give the letters at 9, 2 and 3 of
  // the string, "GDV", and are renumbered 1 to 3 by seqpos while their labels keep the numbers
  // from the file.
  core::io::pdb::pose_from_pose(picked, source, *full_atom, utility::vector1<std::size_t>{10, 3, 4});
  ASSERT_EQ(picked.total_residue(), 3u);
  EXPECT_EQ(picked.sequence(), ctf.substr(9, 1) + ctf.substr(2, 2));
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(picked.residue(i).seqpos(), i);
  EXPECT_EQ(picked.residue(1).pdb_label().number, 10);
  EXPECT_EQ(picked.residue(1).natoms(), source.residue(10).natoms());

  // One below and one above the valid range, 0 and 69 for this model of 68 residues. A valid index
  // stands before the bad one, so a single bad entry later in the list must be enough to raise.
  for (const std::size_t bad : {std::size_t{0}, source.total_residue() + 1})
    EXPECT_THROW(core::io::pdb::pose_from_pose(picked, source, *full_atom, utility::vector1<std::size_t>{1, bad}),
                 std::out_of_range);
  EXPECT_THROW(Pose(source, 60, 69), std::out_of_range);
  // A range whose end is one before its start is a valid empty window, not an error.
  EXPECT_TRUE(Pose(source, 5, 4).empty());
  EXPECT_THROW(core::chemical::ChemicalManager::get_instance()->residue_type_set("fa_weird"), std::runtime_error);
}

// Each pointer of a shared store reaches its own residue's atoms and keeps
// the whole store alive, whichever pointers are gone.
TEST(SharedAtomStore, EachResidueKeepsItsAtomsWhenTheOthersAreGone) {
  using core::conformation::Atom;
  // The third residue has no atoms, yet it must still get a pointer of its own: the store has
  // three entries.
  std::vector<std::vector<Atom>> atoms = {
      {Atom("N", "N", {1, 2, 3})}, {Atom("CA", "C", {4, 5, 6}), Atom("CB", "C", {7, 8, 9})}, {}};
  auto shared = core::conformation::shared_atom_store(atoms);
  ASSERT_EQ(shared.size(), 3u);
  const auto second = shared[1];
  // Drops the vector's pointers, so that second alone has to keep the atoms alive. Reading through
  // it afterwards is the point of the test, most telling in a build that checks memory use.
  shared.clear();
  ASSERT_EQ(second->atoms().size(), 2u);
  EXPECT_EQ(second->atoms()[0].name(), "CA");
  EXPECT_EQ(second->atoms()[1].xyz().z(), 9.0);
}

TEST(PoseFromPose, CopiesAreIndependent) {
  const Pose original = read(model("ubq_nmr_398", "1D3Z_m0001.pdb"));
  Pose copy = original;
  // The source residue has seqpos 1 and must get 70 in the copy, without the original's residue or
  // its length changing.
  copy.append_residue(original.residue(1));
  EXPECT_EQ(original.total_residue(), 69u);
  EXPECT_EQ(copy.total_residue(), 70u);
  EXPECT_EQ(copy.residue(70).seqpos(), 70u);
  EXPECT_EQ(original.residue(1).seqpos(), 1u);
}

TEST(CentroidPose, ReducesSideChainsToTheMeanOfTheirHeavyAtoms) {
  const auto path = model("a3y_nmr_32", "2MI7_m0001.pdb");
  Pose centroid;
  core::io::pdb::centroid_pose_from_pdb(centroid, path.string());
  ASSERT_EQ(centroid.sequence(), a3y);

  const auto records = atom_records(path);
  for (std::size_t i = 1; i <= centroid.total_residue(); ++i) {
    const auto& residue = centroid.residue(i);
    const bool glycine = residue.name3() == "GLY";
    std::vector<std::string> names;
    for (const auto& atom : residue.atoms()) names.push_back(atom.name());
    // Glycine has no CB, so its list is one shorter. In the other residues CB stays as an atom of
    // its own and also counts towards the mean that places CEN.
    const std::vector<std::string> expected_names = glycine
                                                        ? std::vector<std::string>{"N", "CA", "C", "O", "CEN"}
                                                        : std::vector<std::string>{"N", "CA", "C", "O", "CB", "CEN"};
    EXPECT_EQ(names, expected_names) << "residue " << i;

    // Works out the centroid again from the file's records: the plain mean, not weighted by mass,
    // of the side-chain atoms that are not hydrogen. For alanine that is CB alone, so CEN falls on
    // CB. The CA is kept aside for glycine, which has nothing to average.
    double x = 0, y = 0, z = 0, ca_x = 0, ca_y = 0, ca_z = 0;
    int count = 0;
    for (const auto& record : records) {
      if (record.number != residue.pdb_label().number) continue;
      if (record.name == "CA") ca_x = record.x, ca_y = record.y, ca_z = record.z;
      // OXT counts as backbone here; leaving it out of this test would pull the mean of the last
      // residue towards the chain end.
      const bool backbone =
          record.name == "N" || record.name == "CA" || record.name == "C" || record.name == "O" || record.name == "OXT";
      if (backbone || record.name[0] == 'H') continue;
      x += record.x, y += record.y, z += record.z, ++count;
    }
    const auto cen = residue.xyz(residue.atom_index("CEN"));
    if (glycine) {
      // Copied from the CA and so compared exactly, whereas a mean may differ in the last bits
      // with the order of the additions and gets a tolerance of 1e-9.
      EXPECT_EQ(cen, numeric::xyzVector(ca_x, ca_y, ca_z));
    } else {
      EXPECT_NEAR(cen.x(), x / count, 1e-9) << "residue " << i;
      EXPECT_NEAR(cen.y(), y / count, 1e-9);
      EXPECT_NEAR(cen.z(), z / count, 1e-9);
    }
  }

  // Converting again changes nothing.
  const auto centroid_set = core::chemical::ChemicalManager::get_instance()->residue_type_set("centroid");
  Pose again;
  core::io::pdb::pose_from_pose(again, centroid, *centroid_set, utility::vector1<std::size_t>{1, 2, 3});
  expect_same_pose(Pose(centroid, 1, 3), again);
}

TEST(CentroidPose, BackboneOnlyModelsGetTheCentroidOnTheCa) {
  Pose centroid;
  core::io::pdb::centroid_pose_from_pdb(centroid, model("ubq_xray_46", "xray_f000.pdb").string());
  ASSERT_EQ(centroid.total_residue(), 69u);
  for (std::size_t i = 1; i <= centroid.total_residue(); ++i) {
    const auto& residue = centroid.residue(i);
    // Four backbone atoms and the added CEN. The CB that a full model would have is absent here
    // and is not made up.
    ASSERT_EQ(residue.natoms(), 5u);
    EXPECT_EQ(residue.xyz(residue.atom_index("CEN")), residue.xyz(residue.atom_index("CA")));
  }
}

TEST(CaRmsd, MatchesTheIndependentReferenceValues) {
  struct Row {
    std::string set, a, b;
    std::size_t first, last;
    double rmsd;
  };
  std::vector<Row> rows;
  std::istringstream table(test_support::read_file(test_support::shared_data() / "reference/ca_rmsd.tsv"));
  std::string header;
  std::getline(table, header);
  // Reading stops at the first row that does not parse, without an error; the count of 80 after it
  // is what reveals a damaged or shortened table.
  for (Row row; table >> row.set >> row.a >> row.b >> row.first >> row.last >> row.rmsd;) rows.push_back(row);
  ASSERT_EQ(rows.size(), 80u);

  TempDir unpacked;
  // A set, because a model may appear in several rows and need be unpacked only once.
  std::set<std::string> archived;
  for (const auto& row : rows)
    if (row.set == "dsbe_af2_1136")
      for (const auto& name : {row.a, row.b}) archived.insert("dsbe_af2_1136/models/" + name);
  const bool have_archived =
      unpack("dsbe_af2_1136.tar.xz", std::vector<std::string>(archived.begin(), archived.end()), unpacked.path());

  std::size_t compared = 0;
  for (const auto& row : rows) {
    const bool in_archive = row.set == "dsbe_af2_1136";
    if (in_archive && !have_archived) continue;
    const auto path_of = [&](const std::string& name) {
      return in_archive ? unpacked / ("dsbe_af2_1136/models/" + name) : model(row.set, name);
    };
    const Pose a = read(path_of(row.a));
    const Pose b = read(path_of(row.b));
    // A row that covers the full length goes through the call without a range, so the table
    // exercises both overloads.
    const bool whole = row.first == 1 && row.last == a.total_residue();
    const double rmsd = whole ? core::scoring::CA_rmsd(a, b) : core::scoring::CA_rmsd(a, b, row.first, row.last);
    EXPECT_NEAR(rmsd, row.rmsd, 0.001) << row.set << " " << row.a << " " << row.b << " " << row.first << "-"
                                       << row.last;
    ++compared;
  }
  // 16 of the 80 rows belong to the packed set. Without tar or xz the other 64 must still have
  // been compared, so rows cannot drop out unnoticed.
  EXPECT_EQ(compared, have_archived ? rows.size() : rows.size() - 16);
}

TEST(CaRmsd, UsesProperRotationsOnlyAndChecksItsArguments) {
  const Pose pose = read(model("ctf_decoys_629", "1ctf.a10043_r.pdb"));
  // Near zero rather than equal to it, since the superposition is computed in floating point.
  EXPECT_NEAR(core::scoring::CA_rmsd(pose, pose), 0.0, 1e-6);

  // The mirror image of a chiral structure cannot be rotated onto it.
  Pose mirror;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    std::vector<core::conformation::Atom> atoms;
    for (const auto& atom : residue.atoms())
      atoms.emplace_back(atom.name(), atom.element(),
                         numeric::xyzVector(-atom.xyz().x(), atom.xyz().y(), atom.xyz().z()));
    mirror.append_residue(
        core::conformation::Residue(residue.name3(), residue.name1(), true, atoms, residue.pdb_label()));
  }
  EXPECT_GT(core::scoring::CA_rmsd(pose, mirror), 1.0);

  const Pose other = read(model("ubq_nmr_398", "1D3Z_m0001.pdb"));
  // The lengths are 68 and 69, so a comparison over the full length has no pairing of residues.
  // With a range the lengths may differ as long as both poses contain it: 1 to 68 does, while 60
  // to 69 runs past the shorter one.
  EXPECT_THROW(core::scoring::CA_rmsd(pose, other), std::invalid_argument);
  EXPECT_NO_THROW(core::scoring::CA_rmsd(pose, other, 1, 68));
  EXPECT_THROW(core::scoring::CA_rmsd(pose, other, 60, 69), std::out_of_range);
  EXPECT_THROW(core::scoring::CA_rmsd(pose, pose, 0, 5), std::out_of_range);
}

TEST(Init, ReadsFlagsFilesAndAcceptsTheirOptions) {
  TempDir folder;
  // Covers a full-line comment, a comment after options, a blank line, leading spaces, and words
  // parted by a space or a tab. Only the six words outside the comments may come through.
  test_support::write_file(folder / "flags",
                           "# options for the platform\n-in:file:fullatom\n-mute all   # quiet\n\n  -a -b\t-c\n");
  const std::string flags_argument = "@" + (folder / "flags").string();
  std::vector<std::string> words{"Vardelin", flags_argument, "-extra"};
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must not be resized or changed while
  // argv is in use.
  for (auto& word : words) argv.push_back(word.data());

  // The words of the file take the place of the @ argument, ahead of the "-extra" that follows it;
  // the program name in the first place is left out.
  const std::vector<std::string> expected{"-in:file:fullatom", "-mute", "all", "-a", "-b", "-c", "-extra"};
  protocols::init(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(protocols::options(), expected);
  // The options are kept between calls, so a second call must replace them; appending would double
  // the list.
  protocols::init(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(protocols::options(), expected);

  std::string missing = "@" + (folder / "no_flags").string();
  char* bad_argv[] = {words[0].data(), missing.data()};
  try {
    protocols::init(2, bad_argv);
    ADD_FAILURE() << "no error for an unreadable flags file";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with((folder / "no_flags").string() + ": ")) << error.what();
  }
  // The failed call must leave the options of the last successful one in place.
  EXPECT_EQ(protocols::options(), expected);
}

TEST(Init, ScoreFunctionsAreNamedHandles) {
  EXPECT_TRUE(core::scoring::getScoreFunction(true));
  EXPECT_EQ(core::scoring::ScoreFunctionFactory::create_score_function("score5")->name(), "score5");
}

}  // namespace
