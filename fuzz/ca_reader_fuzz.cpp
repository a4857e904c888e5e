// The engine's CA reader on one PDB file, centred or as bond directions (the
// first byte's lowest bit), first without an expected count and then with
// the count it found and one more. A refused file raises StructureFileError,
// or ends with a fatal line, which the process-wide FatalCapture turns into
// CapturedFatal; nothing else may escape or crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/fatal.hh"
#include "engine/SimpPDB.hh"
#include "support/Scratch.hh"

namespace {

const FatalCapture fatal_lines_raise;

std::unique_ptr<SimPDB> read(const char* path, int expected, bool use_bond_vectors) {
  try {
    return SimPDB::read_file(path, expected, use_bond_vectors);
  } catch (const StructureFileError&) {
  } catch (const CapturedFatal&) {
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool use_bond_vectors = (data[0] & 1) != 0;
  const std::string path = fuzz::write_input("structure.pdb", data + 1, size - 1).string();
  const auto all = read(path.c_str(), -1, use_bond_vectors);
  if (all == nullptr) return 0;
  const int count = all->_nb_atoms;
  float sum = 0.0f;
  for (int k = 0; k < 3 * count; ++k) sum += all->_xyz[k];
  static_cast<void>(std::isfinite(sum));

  const auto counted = read(path.c_str(), count, use_bond_vectors);
  if (counted == nullptr || counted->_nb_atoms != count) __builtin_trap();
  for (int k = 0; k < 3 * count; ++k)
    if (!(counted->_xyz[k] == all->_xyz[k] || (std::isnan(counted->_xyz[k]) && std::isnan(all->_xyz[k]))))
      __builtin_trap();
  if (read(path.c_str(), count + 1, use_bond_vectors) != nullptr) __builtin_trap();
  return 0;
}
