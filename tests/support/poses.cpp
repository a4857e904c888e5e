/*
 * Loads poses through the program's own PDB reader, compares them field by field and writes gzip
 * files for tests. The checks are ASSERT macros: the first failure returns from the helper, but
 * the calling test goes on.
 */
#include "support/poses.hh"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/io/pdb/pose_io.hh"

namespace test_support {

core::pose::Pose read_pose(const std::filesystem::path& path) {
  core::pose::Pose pose;
  core::io::pdb::pose_from_pdb(pose, path.string(), false);
  return pose;
}

void expect_same_pose(const core::pose::Pose& expected, const core::pose::Pose& actual) {
  // Checked first because the loop uses the indices of expected on actual. Residues and atoms are
  // both counted from 1.
  ASSERT_EQ(expected.total_residue(), actual.total_residue());
  for (std::size_t i = 1; i <= expected.total_residue(); ++i) {
    const auto& a = expected.residue(i);
    const auto& b = actual.residue(i);
    ASSERT_EQ(a.name3(), b.name3()) << "residue " << i;
    ASSERT_EQ(a.pdb_label(), b.pdb_label()) << "residue " << i;
    ASSERT_EQ(a.chain(), b.chain()) << "residue " << i;
    ASSERT_EQ(a.natoms(), b.natoms()) << "residue " << i;
    for (std::size_t j = 1; j <= a.natoms(); ++j) {
      const auto& p = a.atom(j);
      const auto& q = b.atom(j);
      ASSERT_EQ(p.name(), q.name());
      ASSERT_EQ(p.element(), q.element());
      ASSERT_EQ(p.xyz(), q.xyz()) << "residue " << i << " atom " << p.name();
      ASSERT_DOUBLE_EQ(p.occupancy(), q.occupancy());
      ASSERT_DOUBLE_EQ(p.b_factor(), q.b_factor());
    }
  }
}

void write_gzipped(const std::filesystem::path& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // gzwrite returns the number of uncompressed bytes taken, hence the comparison with the text
  // size.
  ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  // Closing flushes what is still buffered, so a write error may show only here.
  ASSERT_EQ(gzclose(file), Z_OK);
}

}  // namespace test_support
