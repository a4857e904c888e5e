#pragma once

// What the benchmarks of reading share: a scratch folder of the process, the
// model files of a shared data set, the growth of the peak resident size
// during a call, and a gzip bomb.

#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// A folder of this process under the system's temporary folder; the
// benchmark's main removes it.
inline std::filesystem::path scratch_folder() {
  static const std::filesystem::path folder = [] {
    const auto made = std::filesystem::temp_directory_path() / ("vardelin_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  return folder;
}

// The model files of a shared data set, in name order.
inline std::vector<std::filesystem::path> shared_model_files(const std::string& set) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(VARDELIN_SHARED_DATA) / set / "models"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// A size field of /proc/self/status ("VmRSS", "VmHWM"), in MiB.
inline double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0.0;
}

// The growth of the peak resident size during call, in MiB: the memory freed
// before it is given back to the system and the peak (VmHWM) reset through
// /proc/self/clear_refs first.
template <class Call>
double peak_growth_mib(const Call& call) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_mib("VmRSS");
  call();
  return status_mib("VmHWM") - before;
}

// bomb.pdb.gz in the scratch folder: 1 MB that expands to 1 GiB of blanks.
inline std::filesystem::path gzip_bomb() {
  const std::filesystem::path file = scratch_folder() / "bomb.pdb.gz";
  if (std::filesystem::exists(file)) return file;
  gzFile out = gzopen(file.c_str(), "wb9");
  if (out == nullptr) throw std::runtime_error("cannot write " + file.string());
  const std::string blanks(1 << 20, ' ');
  for (int k = 0; k < 1024; ++k) gzwrite(out, blanks.data(), static_cast<unsigned>(blanks.size()));
  gzclose(out);
  return file;
}

}  // namespace bench
