/*
 * Supplies engine tests with fixture paths, with triangles whose RMSD is known beforehand, and
 * with a reset of the engine's options. The options live in the one object behind
 * Single::instance(). Values set by one test would otherwise carry over to the next in the same
 * process.
 */
#include "support/engine_fixtures.hh"

#include <stdexcept>

#include "engine/DistMatrix.hh"
#include "support/test_support.hh"

namespace test_support {

std::filesystem::path engine_fixture(const std::string& name) {
  return source_dir() / "tests" / "fixtures" / "engine" / name;
}

std::map<std::string, std::vector<float>> scaled_triangles(const std::vector<float>& scales) {
  // With eleven scales, "s10" would sort before "s2" in the map.
  if (scales.size() > 10) throw std::invalid_argument("scaled_triangles: at most ten scales");
  std::map<std::string, std::vector<float>> triangles;
  for (size_t k = 0; k < scales.size(); ++k) {
    const float a = scales[k];
    const float c = a / 3.0f;  // the centroid is (a/3, a/3, 0)
    // Scale 3 gives c = 1 and the points (-1, -1, 0), (2, -1, 0), (-1, 2, 0).
    triangles["s" + std::to_string(k)] = {-c, -c, 0.0f, a - c, -c, 0.0f, -c, a - c, 0.0f};
  }
  return triangles;
}

EngineOptionsReset::~EngineOptionsReset() {
  // Each option is listed by hand, so one added to Single needs its reset here too.
  Single& options = Single::instance();
  options.reserved_flag_0 = options.reserved_flag_1 = options.reserved_flag_2 = false;
  options.output_progress = options.auto_switch_to_brute = options.reserved_flag_5 = false;
  options.fix_ranges_before_brute = options.no_lower_bound = options.no_upper_bound = false;
  options.reserved_flag_9 = options.reserved_flag_10 = options.reserved_flag_11 = false;
  options.no_matrix = options.use_bond_vectors = options.output_snapshots = options.use_qcp = false;
  options.progress_file = nullptr;
  options.strategy = 0;
}

}  // namespace test_support
