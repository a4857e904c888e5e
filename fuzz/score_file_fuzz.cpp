// The score-file readers on one file: read and appended in the three- and
// the four-column form, as sliding means over a window of the first byte's
// size, counted by fields, and as the only file of a score-file list. Score
// files are read leniently, so nothing may escape or crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "startup/FileIO.hh"
#include "support/Scratch.hh"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directory(fuzz::scratch() / "scores");
  fuzz::write_input("scores.list", "scores/model.txt\nscores/model.txt\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned long window = data[0] % 32;
  const std::string path = fuzz::write_input("scores/model.txt", data + 1, size - 1).string();
  const FileIO io;
  for (const bool four_columns : {false, true}) {
    std::vector<ResidueProfile> profiles;
    if (four_columns) {
      io.read_aprds_n_carmsd(path, profiles);
      io.append_aprds_n_carmsd(path, profiles);
    } else {
      io.read_aprds(path, profiles);
      io.append_aprds(path, profiles);
    }
    std::vector<ResidueProfile> listed;
    io.read_aprdss("scores.list", listed, !four_columns);
    if (listed.size() != profiles.size()) __builtin_trap();
  }
  std::vector<ResidueProfile> sliding;
  io.get_sliding_aprds(path, window, sliding);
  io.get_sliding_aprds(path, window, sliding);
  static_cast<void>(io.get_vector_size(path));
  return 0;
}
