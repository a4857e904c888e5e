// Model files as they come: every model of an ensemble file, numbering that
// restarts inside a chain, coordinates that are not numbers, and files the
// reader must refuse before or while reading them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "support/poses.hh"
#include "support/test_support.hh"
#include "utility/io/read_file.hh"

namespace {

namespace fs = std::filesystem;
using core::pose::Pose;
using test_support::read_file;
using test_support::read_pose;
using test_support::TempDir;
using test_support::write_file;

fs::path fixture(const std::string& name) { return test_support::source_dir() / "tests/fixtures/models" / name; }

// Residues 2-21 of an NMR model of ubiquitin, as the fixtures cut them.
Pose shared_slice(int model) {
  const std::string name = "1D3Z_m000" + std::to_string(model) + ".pdb";
  return Pose(read_pose(test_support::shared_data() / "ubq_nmr_398/models" / name), 1, 20);
}

// The text with the first occurrence of what replaced by with.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The reason the reading of every model of path is refused, or "".
std::string refusal(const fs::path& path, const core::io::pdb::ReadOptions& options = {}) {
  try {
    core::io::pdb::all_poses_from_pdb(path.string(), options);
  } catch (const utility::io::FileReadError& error) {
    EXPECT_EQ(error.path(), path.string());
    EXPECT_EQ(std::string(error.what()), path.string() + ": " + error.reason());
    return error.reason();
  }
  return "";
}

// The ensemble fixtures in both formats, plain and gzipped: every model is a
// pose of its own with its number, the same as its model read from its own
// file; the one-pose reading keeps reading the first.
TEST(AllPosesFromPdb, ReadsEveryModelOfAnEnsembleFile) {
  TempDir folder;
  std::vector<fs::path> files;
  for (const std::string name : {"ubq_three_models.pdb", "ubq_three_models.cif"}) {
    files.push_back(fixture(name));
    files.push_back(folder / (name + ".gz"));
    test_support::write_gzipped(files.back(), read_file(fixture(name)));
  }
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto models = core::io::pdb::all_poses_from_pdb(file.string());
    ASSERT_EQ(models.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(models[k].number, k + 1);
      EXPECT_TRUE(models[k].numbering_restarts.empty());
      test_support::expect_same_pose(shared_slice(k + 1), models[k].pose);
    }
    test_support::expect_same_pose(models[0].pose, read_pose(file));
    EXPECT_EQ(core::io::pdb::first_pose_from_pdb(file.string()).number, 1);
  }
}

// Model numbers are the file's; frames divided by ENDMDL alone count from 1;
// a file of one model gives one pose; a model without protein is named.
TEST(AllPosesFromPdb, TakesTheFilesModelNumbersAndNamesAModelWithoutProtein) {
  TempDir folder;
  const std::string pdb = read_file(fixture("ubq_three_models.pdb"));
  const std::string cif = read_file(fixture("ubq_three_models.cif"));
  const std::string renumbered_pdb =
      replaced(replaced(pdb, "MODEL        2", "MODEL       40"), "MODEL        3", "MODEL      707");
  std::string renumbered_cif = cif;
  for (const std::string number : {"2", "3"}) {
    std::string::size_type at = 0;
    while ((at = renumbered_cif.find(" A " + number + "\n", at)) != std::string::npos)
      renumbered_cif.replace(at, 4 + number.size(), " A 9" + number + "\n");
  }
  std::string frames;
  for (const auto& line : test_support::split_lines(pdb))
    if (!line.starts_with("MODEL")) frames += line + "\n";
  const struct {
    std::string file, text;
    std::vector<int> numbers;
  } cases[] = {{"renumbered.pdb", renumbered_pdb, {1, 40, 707}},
               {"renumbered.cif", renumbered_cif, {1, 92, 93}},
               {"frames.pdb", frames, {1, 2, 3}},
               {"one.pdb", read_file(fixture("ubq_restart.pdb")), {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(folder / c.file, c.text);
    std::vector<int> numbers;
    for (const auto& model : core::io::pdb::all_poses_from_pdb((folder / c.file).string()))
      numbers.push_back(model.number);
    EXPECT_EQ(numbers, c.numbers);
  }

  const std::string water = "HETATM 9999  O   HOH W   1      30.000  30.000  30.000  1.00 10.00           O  \n";
  write_file(folder / "water.pdb", replaced(pdb, "MODEL        2\nATOM", "MODEL        2\n" + water + "ATOM"));
  write_file(folder / "dry.pdb",
             pdb.substr(0, pdb.find("MODEL        2")) + "MODEL        2\n" + water + "ENDMDL\nEND\n");
  EXPECT_EQ(refusal(folder / "water.pdb"), "");
  EXPECT_EQ(refusal(folder / "dry.pdb"), "model 2: no protein residue");
  EXPECT_EQ(read_pose(folder / "dry.pdb").total_residue(), 20u);
}

// Numbering that restarts inside a chain keeps every residue, each with its
// own atoms and label, and the reading says where it restarts. Residues of
// one number in a row stay one residue (another conformer's atoms
// interleaved), and a new chain starts its own numbering.
TEST(AllPosesFromPdb, KeepsResiduesApartWhereTheNumberingRestartsAndSaysWhere) {
  const Pose original = shared_slice(1);
  for (const std::string name : {"ubq_restart.pdb", "ubq_restart.cif"}) {
    SCOPED_TRACE(name);
    const auto models = core::io::pdb::all_poses_from_pdb(fixture(name).string());
    ASSERT_EQ(models.size(), 1u);
    const Pose& pose = models[0].pose;
    ASSERT_EQ(pose.total_residue(), 20u);
    EXPECT_EQ(pose.sequence(), original.sequence());
    EXPECT_EQ(models[0].numbering_restarts, std::vector<std::size_t>{11});
    for (std::size_t i = 1; i <= 20; ++i) {
      ASSERT_EQ(pose.residue(i).natoms(), 4u) << i;
      for (std::size_t j = 1; j <= 4; ++j) EXPECT_EQ(pose.residue(i).xyz(j), original.residue(i).xyz(j)) << i;
      EXPECT_EQ(pose.residue(i).pdb_label().number, i <= 10 ? static_cast<int>(i) + 1 : static_cast<int>(i) - 6);
    }
    EXPECT_EQ(core::io::pdb::first_pose_from_pdb(fixture(name).string()).numbering_restarts,
              std::vector<std::size_t>{11});
  }

  TempDir folder;
  write_file(folder / "conformers.pdb",
             "ATOM      1  N   GLY A   9      10.000  10.000  10.000  1.00 10.00           N\n"
             "ATOM      2  N  ASER A  10      12.000  10.000  10.000  0.50 10.00           N\n"
             "ATOM      3  N  BTHR A  10      12.100  10.000  10.000  0.50 10.00           N\n"
             "ATOM      4  CA ASER A  10      13.000  10.000  10.000  0.50 10.00           C\n"
             "ATOM      5  CA BTHR A  10      13.100  10.000  10.000  0.50 10.00           C\n"
             "ATOM      6  N   GLY B   1      20.000  10.000  10.000  1.00 10.00           N\n"
             "ATOM      7  N   ALA B   2      22.000  10.000  10.000  1.00 10.00           N\n"
             "ATOM      8  N   GLY B   1      24.000  10.000  10.000  1.00 10.00           N\n"
             "END\n");
  const auto models = core::io::pdb::all_poses_from_pdb((folder / "conformers.pdb").string());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].pose.sequence(), "GSGAG");
  EXPECT_EQ(models[0].pose.residue(2).natoms(), 2u);
  EXPECT_EQ(models[0].pose.residue(5).xyz(1), numeric::xyzVector(24.0, 10.0, 10.0));
  EXPECT_EQ(models[0].numbering_restarts, std::vector<std::size_t>{5});
}

// The text with the x coordinate of the CA of GLN 2 in the given model
// replaced, and the line of that atom.
struct BadCoordinate {
  std::string text;
  std::size_t line;
};

BadCoordinate pdb_with(const std::string& pdb, int model, const std::string& x) {
  const auto ca = pdb.find(" CA ", pdb.find("MODEL        " + std::to_string(model)));
  const auto start = pdb.rfind('\n', ca) + 1;
  std::string text = pdb;
  text.replace(start + 30, 8, x);
  return {text, static_cast<std::size_t>(std::count(pdb.begin(), pdb.begin() + start, '\n')) + 1};
}

BadCoordinate cif_with(const std::string& cif, int model, const std::string& x) {
  const std::string ca = "ATOM " + std::to_string(80 * (model - 1) + 2) + " C CA . GLN A 1 1 ? ";
  const auto field = cif.find(ca) + ca.size();
  std::string text = cif;
  text.replace(field, cif.find(' ', field) - field, x);
  return {text, 0};
}

// A coordinate that is not a finite number is refused in every model read,
// in both formats: a PDB one named by its line, an mmCIF one by its atom.
// The one-pose reading reads the first model only.
TEST(AllPosesFromPdb, RefusesCoordinatesThatAreNoFiniteNumbers) {
  TempDir folder;
  const std::string pdb = read_file(fixture("ubq_three_models.pdb"));
  const std::string cif = read_file(fixture("ubq_three_models.cif"));
  const std::string in_atom = "residue GLN 2 chain A, atom CA: a coordinate is not a finite number";
  const struct {
    std::string file, x, reason;
  } cases[] = {{"nan.pdb", "     nan", "coordinate \"     nan\" is not a number"},
               {"stars.pdb", "********", "coordinate \"********\" is not a number"},
               {"huge.pdb", "   1e400", "coordinate \"   1e400\" is not a finite number"},
               {"unknown.cif", "?", in_atom},
               {"nan.cif", "nan", in_atom},
               {"inf.cif", "inf", in_atom}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const bool is_cif = c.file.ends_with(".cif");
    for (const int model : {1, 2}) {
      const auto bad = is_cif ? cif_with(cif, model, c.x) : pdb_with(pdb, model, c.x);
      const std::string where =
          is_cif ? "model " + std::to_string(model) + ", " : "line " + std::to_string(bad.line) + ": ";
      write_file(folder / c.file, bad.text);
      EXPECT_EQ(refusal(folder / c.file), where + c.reason);
      if (model == 1) {
        EXPECT_THROW(read_pose(folder / c.file), utility::io::FileReadError);
      } else {
        test_support::expect_same_pose(shared_slice(1), read_pose(folder / c.file));
      }
    }
  }
}

// What is no regular file is refused by name at once: a FIFO without a
// writer (which would block an open for reading), a device, a folder.
TEST(AllPosesFromPdb, RefusesWhatIsNoRegularFileWithoutBlocking) {
  TempDir folder;
  ASSERT_EQ(::mkfifo((folder / "fifo.pdb").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.pdb");
  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {{folder / "fifo.pdb", "is a FIFO, not a regular file"},
               {"/dev/zero", "is a character device, not a regular file"},
               {folder / "folder.pdb", "is a directory, not a regular file"},
               {folder / "missing.pdb", "no such file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(refusal(c.path), c.reason);
    try {
      utility::io::require_regular_file(c.path.string());
      ADD_FAILURE() << "accepted";
    } catch (const utility::io::FileReadError& error) {
      EXPECT_EQ(error.reason(), c.reason);
    }
  }
  EXPECT_NO_THROW(utility::io::require_regular_file(fixture("ubq_restart.pdb").string()));
}

// A file larger than the limit is refused before it is read, a gzipped one
// as soon as it has expanded past the limit; a file of exactly the limit is
// read. By default the limit is 64 MiB, past which a gzip bomb is cut off.
TEST(AllPosesFromPdb, RefusesFilesAndExpansionsBeyondTheLimit) {
  TempDir folder;
  const fs::path plain = fixture("ubq_three_models.pdb");
  const auto size = fs::file_size(plain);
  test_support::write_gzipped(folder / "models.pdb.gz", read_file(plain));
  const auto limited = [](std::uint64_t bytes) { return core::io::pdb::ReadOptions{bytes}; };
  EXPECT_EQ(refusal(plain, limited(size)), "");
  EXPECT_EQ(refusal(plain, limited(size - 1)),
            "is " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(size - 1) + " bytes");
  EXPECT_EQ(refusal(folder / "models.pdb.gz", limited(size)), "");
  EXPECT_EQ(refusal(folder / "models.pdb.gz", limited(size - 1)),
            "expands to more than the limit of " + std::to_string(size - 1) + " bytes");

  test_support::write_gzipped(folder / "bomb.pdb.gz", std::string(65 << 20, ' '));
  EXPECT_LT(fs::file_size(folder / "bomb.pdb.gz"), 100000u);
  EXPECT_EQ(refusal(folder / "bomb.pdb.gz"), "expands to more than the limit of 67108864 bytes");
  EXPECT_EQ(utility::io::default_max_file_bytes, 67108864u);
}

}  // namespace
