/*
 * Turns PDB files into coordinates that tests can compare with. A path goes through read_ca to
 * become double-precision points, and centred_window cuts a flat single-precision window out of
 * those. to_points widens such a window again for code that takes points.
 */
#include "support/ca_coordinates.hh"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/test_support.hh"

namespace test_support {

std::vector<Point> read_ca(const std::filesystem::path& pdb) {
  std::ifstream in(pdb);
  if (!in) throw std::runtime_error("cannot read " + pdb.string());
  std::vector<Point> atoms;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ENDMDL", 0) == 0) break;
    // The last coordinate field ends at character 54. The blanks in " CA " keep out calcium, whose
    // name is written "CA  ".
    if (line.rfind("ATOM", 0) != 0 || line.size() < 54 || line.substr(12, 4) != " CA ") continue;
    atoms.push_back({std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
  }
  return atoms;
}

std::vector<std::filesystem::path> model_files(const std::string& set) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(data_set(set) / "models"))
    if (entry.path().extension() == ".pdb") files.push_back(entry.path());
  // Directory iteration has no fixed order.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<float> centred_window(const std::vector<Point>& ca, size_t first, size_t length) {
  float sum[3] = {0.0f, 0.0f, 0.0f};
  // The caller must keep first + length within ca, as no bounds are checked.
  for (size_t k = first; k < first + length; ++k)
    for (int c = 0; c < 3; ++c) sum[c] += static_cast<float>(ca[k][c]);
  std::vector<float> xyz;
  for (size_t k = first; k < first + length; ++k)
    for (int c = 0; c < 3; ++c) xyz.push_back(static_cast<float>(ca[k][c]) - sum[c] / static_cast<float>(length));
  return xyz;
}

std::vector<Point> to_points(const std::vector<float>& xyz) {
  std::vector<Point> points;
  // An incomplete last triple is dropped: 7 floats give 2 points.
  for (size_t k = 0; k + 2 < xyz.size(); k += 3) points.push_back({xyz[k], xyz[k + 1], xyz[k + 2]});
  return points;
}

}  // namespace test_support
