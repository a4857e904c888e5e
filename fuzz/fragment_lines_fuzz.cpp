// The residue lines of a fragment, as KelvoraFragment reads them: the first
// line starts the fragment, each further one extends it, and the line that
// completes the window builds its pose, which is then measured against
// itself. The first byte gives the window (1 to 16) and the top-25 flag. A
// refused line raises std::invalid_argument, a sequence letter that is not an
// amino acid the platform's std::exception; nothing else may escape or crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <sstream>
#include <string>

#include "fragments/KelvoraFragment.hh"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int window = 1 + data[0] % 16;
  const bool is_top25 = (data[0] & 16) != 0;
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  std::string line;
  if (!std::getline(lines, line)) return 0;
  try {
    KelvoraFragment fragment(3, line, window, is_top25, "fuzz", 7);
    while (std::getline(lines, line)) fragment.parse_line(line);
    if (fragment.pose().total_residue() == static_cast<std::size_t>(window)) {
      fragment.carmsd(fragment.pose());
      std::map<int, std::list<float>> values;
      fragment.collect_carmsd(values);
      fragment.collect_top25_carmsd(values);
      Residues residues(3, fragment);
      static_cast<void>(residues.get_poses(3));
      static_cast<void>(residues.get_carmsd_native(3));
    }
    fragment.print2stdoutput();
  } catch (const std::exception&) {
  }
  return 0;
}
