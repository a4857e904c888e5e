#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_support.hh"
#include "utility/Array2D.hh"
#include "utility/fmt.hh"
#include "utility/io/output_file.hh"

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
