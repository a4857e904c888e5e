// What the model reader takes: an ensemble file of the 398 ubiquitin models
// read as 398 poses (its time and the heap the poses hold), and a gzip bomb
// (1 MB that expands to 1 GiB of blanks) refused once it has expanded past
// the reader's limit (its time and the growth of the process's peak resident
// size, VmHWM reset through /proc/self/clear_refs before each reading, which
// stays at the 64 MiB limit).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "utility/io/read_file.hh"

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("vardelin_reader_bench_" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

double status_mb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return 0.0;
}

// The peak resident growth of one call, in MB.
template <class Read>
double peak_growth_mb(const Read& read) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_mb("VmRSS");
  read();
  return status_mb("VmHWM") - before;
}

// Every model of the ubiquitin set, one after another, as MODEL records.
fs::path ensemble_file() {
  const fs::path file = scratch() / "ubq_398.pdb";
  if (fs::exists(file)) return file;
  std::vector<fs::path> models;
  for (const auto& entry : fs::directory_iterator(fs::path(VARDELIN_SHARED_DATA) / "ubq_nmr_398" / "models"))
    models.push_back(entry.path());
  std::sort(models.begin(), models.end());
  std::ofstream out(file);
  for (std::size_t k = 0; k < models.size(); ++k) {
    out << "MODEL     " << std::string(4 - std::to_string(k + 1).size(), ' ') << k + 1 << "\n";
    std::ifstream in(models[k]);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ATOM", 0) == 0 || line.rfind("TER", 0) == 0) out << line << "\n";
    out << "ENDMDL\n";
  }
  out << "END\n";
  return file;
}

fs::path gzip_bomb() {
  const fs::path file = scratch() / "bomb.pdb.gz";
  if (fs::exists(file)) return file;
  gzFile out = gzopen(file.c_str(), "wb9");
  if (out == nullptr) throw std::runtime_error("cannot write " + file.string());
  const std::string blanks(1 << 20, ' ');
  for (int k = 0; k < 1024; ++k) gzwrite(out, blanks.data(), static_cast<unsigned>(blanks.size()));
  gzclose(out);
  return file;
}

void BM_ReadEnsembleFile(benchmark::State& state) {
  const std::string file = ensemble_file().string();
  std::size_t held = 0;
  std::size_t models = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    const auto poses = core::io::pdb::all_poses_from_pdb(file);
    held = mallinfo2().uordblks - before;
    models = poses.size();
  }
  state.counters["models"] = static_cast<double>(models);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
}

void BM_RefuseGzipBomb(benchmark::State& state) {
  const std::string file = gzip_bomb().string();
  double peak = 0.0;
  for (auto _ : state) {
    peak = std::max(peak, peak_growth_mb([&] {
                      try {
                        core::io::pdb::all_poses_from_pdb(file);
                      } catch (const utility::io::FileReadError&) {
                        return;
                      }
                      throw std::logic_error("the gzip bomb was read");
                    }));
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["peak_growth_MB"] = peak;
}

}  // namespace

BENCHMARK(BM_ReadEnsembleFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RefuseGzipBomb)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(scratch());
  return 0;
}
