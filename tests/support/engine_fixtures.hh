#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// A small PDB or list file of tests/fixtures/engine/.
std::filesystem::path engine_fixture(const std::string& name);

// One centred right triangle per scale a, (0,0,0), (a,0,0), (0,a,0), named
// "s0", "s1", ... (at most ten, so that the map order is the scale order). A
// scaled copy is optimally superimposed without rotation, so the RMSD of the
// triangles a and b is |a - b| * 2/3.
std::map<std::string, std::vector<float>> scaled_triangles(const std::vector<float>& scales);

// Puts the engine's process-wide options back to their command-line state
// (all zero) when the scope ends, for tests that set some of them.
class EngineOptionsReset {
public:
  EngineOptionsReset() = default;
  ~EngineOptionsReset();
  EngineOptionsReset(const EngineOptionsReset&) = delete;
  EngineOptionsReset& operator=(const EngineOptionsReset&) = delete;
};

}  // namespace test_support
