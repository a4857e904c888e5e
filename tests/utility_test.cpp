#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.hh"
#include "utility/Array2D.hh"
#include "utility/fmt.hh"
#include "utility/io/output_file.hh"
#include "utility/io/write_file.hh"

namespace {

TEST(Array2D, IsIndexedFromOneAndResizedByDimension) {
  utility::Array2D<float> array(2, 3, 0.5f);
  EXPECT_EQ(array.size1(), 2u);
  EXPECT_EQ(array.size2(), 3u);
  EXPECT_EQ(array(2, 3), 0.5f);
  array(1, 3) = 7.0f;
  array(2, 1) = 8.0f;
  EXPECT_EQ(array(1, 3), 7.0f);
  EXPECT_EQ(array(2, 1), 8.0f);
  EXPECT_EQ(array(1, 1), 0.5f);
  for (const auto& [row, column] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 4}})
    EXPECT_THROW(array(row, column), std::out_of_range) << row << " " << column;

  // Changing the dimensions refills the array: the 7 stored at (1, 3) is gone and reads -1
  // afterwards.
  array.dimension(4, 4, -1.0f);
  EXPECT_EQ(array.size1(), 4u);
  EXPECT_EQ(array(1, 3), -1.0f);
  EXPECT_EQ(array(4, 4), -1.0f);
  EXPECT_THROW(utility::Array2D<float>()(1, 1), std::out_of_range);
}

TEST(Fmt, WritesFixedPointRightAlignedAsPrintfDoes) {
  struct Case {
    int width, decimals;
    double value;
  };
  // The values include the awkward cases: text wider than its field, a negative that rounds to
  // zero, the exact ties 2.5 and 3.5, and -179.9996, which rounds up to -180.000.
  for (const Case& c :
       {Case{8, 3, 3.14159}, Case{8, 3, -3.14159}, Case{6, 2, 1.0}, Case{3, 3, 123.4567}, Case{0, 3, -0.0004},
        Case{5, 0, 2.5}, Case{5, 0, 3.5}, Case{9, 3, -179.9996}, Case{12, 1, 1e6}}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%*.*f", c.width, c.decimals, c.value);
    EXPECT_EQ(utility::fmt::F(c.width, c.decimals, c.value), expected) << c.width << " " << c.decimals;
  }
  EXPECT_EQ(utility::fmt::F(8, 3, 3.14159), "   3.142");
  EXPECT_EQ(utility::fmt::F(3, 3, 123.4567), "123.457");
  EXPECT_THROW(utility::fmt::F(-1, 2, 1.0), std::invalid_argument);
}

namespace fs = std::filesystem;

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A new file, a file that exists, and a link at the name (replaced, its
// target untouched) are written whole, leaving nothing else in the folder;
// a folder that does not exist fails with the path's name.
TEST(WriteFile, WritesNewAndExistingFilesWholeAndReplacesLinks) {
  const test_support::TempDir dir;
  const fs::path folder = dir.path() / "out";
  fs::create_directory(folder);
  const std::string content(100000, 'x');
  utility::io::write_file((folder / "new.pdb").string(), content);
  EXPECT_EQ(test_support::read_file(folder / "new.pdb"), content);
  utility::io::write_file((folder / "new.pdb").string(), "shorter");
  EXPECT_EQ(test_support::read_file(folder / "new.pdb"), "shorter");
  test_support::write_file(dir.path() / "victim.txt", "keep");
  fs::create_symlink(dir.path() / "victim.txt", folder / "link.pdb");
  utility::io::write_file((folder / "link.pdb").string(), "written");
  EXPECT_FALSE(fs::is_symlink(folder / "link.pdb"));
  EXPECT_EQ(test_support::read_file(folder / "link.pdb"), "written");
  EXPECT_EQ(test_support::read_file(dir.path() / "victim.txt"), "keep");
  EXPECT_EQ(entries_of(folder), (std::vector<std::string>{"link.pdb", "new.pdb"}));
  const std::string missing = (dir.path() / "missing" / "a.pdb").string();
  try {
    utility::io::write_file(missing, content);
    ADD_FAILURE() << "no error for " << missing;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(missing + ": ", 0), 0u) << e.what();
  }
}

std::string text_between(const char* begin, const char* end) {
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

// Fixed notation and integers as the C library's printf writes them, for
// coordinates of every size, exact ties, values a hair off a tie, negative
// zero and values that round to it, subnormals, the edges of the exact range
// and values past it, and every number of decimals.
TEST(Fmt, FixedPointAndIntegersAreThoseOfPrintf) {
  std::mt19937_64 random(20261219);
  std::vector<double> values = {0.0,   -0.0,  0.0005, -0.0005, 0.0015,   0.0025,    2.5,       -2.5,
                                0.125, 0.375, 1e-310, -1e-320, 5e-324,   0x1p52,    -0x1p52,   0x1.fffffffffffffp51,
                                1e16,  1e300, -1e300, 1e-5,    999.9995, -999.9995, 9999.9996, 123.4565};
  for (double tie = 0.0005; tie < 2; tie += 0.001) {
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(std::nextafter(tie, 1.0));
  }
  std::uniform_real_distribution<double> coordinate(-1500.0, 1500.0);
  for (int k = 0; k < 20000; ++k) {
    values.push_back(coordinate(random));
    values.push_back(std::bit_cast<double>(random()));
  }
  for (double value : values) {
    for (int decimals : {0, 1, 2, 3, 4, 6, 9, 17, 20, 21, 30, 60}) {
      if (!std::isfinite(value)) continue;
      char expected[400], written[utility::fmt::fixed_room];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
      const char* end = utility::fmt::write_fixed(written, value, decimals);
      ASSERT_EQ(text_between(written, end), expected) << std::hexfloat << value << " with " << decimals;
    }
  }
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{7}, std::int64_t{-42}, std::int64_t{99}, std::int64_t{100},
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    char written[24];
    const char* end = utility::fmt::write_integer(written, value);
    EXPECT_EQ(text_between(written, end), std::to_string(value));
  }
  for (int k = 0; k < 1000; ++k) {
    const std::uint64_t value = random() >> (k % 64);
    char written[24];
    const char* end = utility::fmt::write_integer(written, value);
    EXPECT_EQ(text_between(written, end), std::to_string(value));
  }
}

// Only this file's names and the hidden temporary names of its writers.
std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(OutputFile, NothingAtTheNameIsWrittenThrough) {
  namespace fs = std::filesystem;
  using utility::io::OutputFile;
  test_support::TempDir dir;
  const std::string path = (dir / "table.tsv").string();
  test_support::write_file(dir / "victim.txt", "victim\n");

  // Replacing: a link at the name is replaced; the file tells its position.
  fs::create_symlink("victim.txt", path);
  {
    OutputFile file(path, OutputFile::Opening::replacing);
    file << "row 1\n";
    EXPECT_EQ(file.tellp(), 6);
    file.close();
  }
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(test_support::read_file(path), "row 1\n");
  EXPECT_EQ(test_support::read_file(dir / "victim.txt"), "victim\n");

  // A name taken while the file grows is given back to it when it closes.
  {
    OutputFile file(path, OutputFile::Opening::replacing);
    file << "row 2\n" << std::flush;
    fs::remove(path);
    fs::create_symlink("victim.txt", path);
    file << "row 3\n";
    file.close();
  }
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(test_support::read_file(path), "row 2\nrow 3\n");
  EXPECT_EQ(test_support::read_file(dir / "victim.txt"), "victim\n");

  // Truncating refuses a link at the name.
  fs::create_symlink("victim.txt", dir / "report.out");
  EXPECT_THROW(OutputFile((dir / "report.out").string(), OutputFile::Opening::truncating), std::runtime_error);
  EXPECT_EQ(test_support::read_file(dir / "victim.txt"), "victim\n");

  // Whole: the name keeps the earlier file until the new one is closed; one
  // never closed leaves nothing behind.
  const std::size_t before = entries(dir.path());
  {
    OutputFile file(path, OutputFile::Opening::whole);
    file << "library\n" << std::flush;
    EXPECT_EQ(test_support::read_file(path), "row 2\nrow 3\n");
    file.close();
    EXPECT_EQ(test_support::read_file(path), "library\n");
    OutputFile abandoned(path, OutputFile::Opening::whole);
    abandoned << "half";
  }
  EXPECT_EQ(test_support::read_file(path), "library\n");
  EXPECT_EQ(entries(dir.path()), before);
}

}  // namespace
