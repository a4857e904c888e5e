// The engine's structure list: a structure path per line with optional
// ':'-separated energies, each structure read by the CA reader. The list may
// name the structures of the scratch folder (a and b with three CA atoms, c
// with four) or anything else in it; lists naming a path with a '/' are
// passed over. The first byte picks the engine's options (bond vectors, no
// interval table, QCP). Only the reading is fuzzed: measuring ends the
// process where the arithmetic does not converge. A refused list raises
// StructureFileError, or ends with a fatal line, which the process-wide
// FatalCapture turns into CapturedFatal; nothing else may escape or crash.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/fatal.hh"
#include "engine/DistMatrix.hh"
#include "engine/SimpPDB.hh"
#include "support/Models.hh"
#include "support/Scratch.hh"

namespace {

const FatalCapture fatal_lines_raise;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::write_input("a", fuzz::backbone_model(3, 0.0));
  fuzz::write_input("b", fuzz::backbone_model(3, 1.5));
  fuzz::write_input("c", fuzz::backbone_model(4, 0.0));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (list.find('/') != std::string::npos) return 0;
  single->use_bond_vectors = (data[0] & 1) != 0;
  single->no_matrix = (data[0] & 2) != 0;
  single->use_qcp = (data[0] & 4) != 0;
  const std::string path = fuzz::write_input("structures.list", list).string();
  try {
    const auto matrix = DistMatrix::read_list_file(path.c_str(), 1.0f, 0);
    const std::size_t n = matrix->get_nb_PDBs();
    if (n == 0) __builtin_trap();
    for (std::size_t i = 0; i < n; ++i) {
      static_cast<void>(matrix->resolve(i));
      for (std::size_t k = 0; k < matrix->get_nb_energies(); ++k) static_cast<void>(matrix->resolve_energy(i, k));
    }
  } catch (const StructureFileError&) {
  } catch (const CapturedFatal&) {
  }
  return 0;
}
