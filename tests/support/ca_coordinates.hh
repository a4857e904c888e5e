#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

using Point = std::array<double, 3>;

// CA atoms of the first model of a PDB file, in file order, read directly from
// the ATOM records (columns as the PDB format fixes them).
std::vector<Point> read_ca(const std::filesystem::path& pdb);

// The PDB files of a shared data set's models folder, in name order.
std::vector<std::filesystem::path> model_files(const std::string& set);

// length CA atoms from index first, narrowed to single precision and centred on
// their single-precision centroid, as x, y, z per atom: the form in which the
// program clusters fragment windows.
std::vector<float> centred_window(const std::vector<Point>& ca, size_t first, size_t length);

// Three floats per atom back to points.
std::vector<Point> to_points(const std::vector<float>& xyz);

}  // namespace test_support
