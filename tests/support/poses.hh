#pragma once

#include <filesystem>
#include <string>

#include "core/pose/Pose.hh"

namespace test_support {

// The pose read from path (its first model), as the program reads models.
core::pose::Pose read_pose(const std::filesystem::path& path);

// Both poses hold the same residues (names, labels, chains) with the same
// atoms, coordinates, elements, occupancies and B-factors; a failure says
// where they differ.
void expect_same_pose(const core::pose::Pose& expected, const core::pose::Pose& actual);

// Writes text gzip-compressed to path.
void write_gzipped(const std::filesystem::path& path, const std::string& text);

}  // namespace test_support
