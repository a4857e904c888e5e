// The model list as the program loads it: every line a model path, every
// model read and registered in the residue profiles. The list may name the
// models of the scratch folder (a.pdb and b.pdb of three residues, c.pdb.gz
// of three gzipped, d.pdb of two) or anything else; lists naming a path that
// could leave the folder are passed over. A list or model that cannot be
// read raises ListFileError or ModelReadError; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "startup/FileIO.hh"
#include "support/Models.hh"
#include "support/Scratch.hh"

namespace {

void write_models() {
  fuzz::write_input("a.pdb", fuzz::backbone_model(3, 0.0));
  fuzz::write_input("b.pdb", fuzz::backbone_model(3, 1.0));
  fuzz::write_gzipped("c.pdb.gz", fuzz::backbone_model(3, 2.0));
  fuzz::write_input("d.pdb", fuzz::backbone_model(2, 0.0));
}

bool names_only_scratch_paths(const std::string& list) {
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);)
    if (fuzz::may_leave_scratch(line)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_models();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  if (!names_only_scratch_paths(list)) return 0;
  const auto path = fuzz::write_input("models.list", list);
  const FileIO io;
  PoseMap poses;
  std::vector<ResidueProfile> profiles;
  try {
    io.read_poses(path.string(), poses, profiles);
  } catch (const ListFileError&) {
    __builtin_trap();  // the list was just written
  } catch (const ModelReadError&) {
    return 0;
  }
  std::vector<std::string> paths;
  io.read_model_path(path.string(), paths);
  if (poses.size() > paths.size()) __builtin_trap();
  for (const std::string& model_path : paths) {
    std::string name;
    io.parse_file_path(model_path, name);
    if (model_path.find(name) == std::string::npos) __builtin_trap();
  }
  return 0;
}
