// What the model reader takes: an ensemble file of the 398 ubiquitin models
// read as 398 poses (its time and the heap the poses hold), and a gzip bomb
// (1 MB that expands to 1 GiB of blanks) refused once it has expanded past
// the reader's limit (its time and the growth of the process's peak resident
// size, bench::peak_growth_mib: about the 64 MiB limit in a fresh process,
// where the growing buffer's earlier allocations go back to the system; up to
// twice that in one whose allocator keeps them, as in this benchmark after
// its first reading).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "reading.hh"
#include "utility/io/read_file.hh"

namespace {

namespace fs = std::filesystem;

// Every model of the ubiquitin set, one after another, as MODEL records.
fs::path ensemble_file() {
  const fs::path file = bench::scratch_folder() / "ubq_398.pdb";
  if (fs::exists(file)) return file;
  const std::vector<fs::path> models = bench::shared_model_files("ubq_nmr_398");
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
  const std::string file = bench::gzip_bomb().string();
  double peak = 0.0;
  for (auto _ : state) {
    peak = std::max(peak, bench::peak_growth_mib([&] {
                      try {
                        core::io::pdb::all_poses_from_pdb(file);
                      } catch (const utility::io::FileReadError&) {
                        return;
                      }
                      throw std::logic_error("the gzip bomb was read");
                    }));
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["peak_growth_MiB"] = peak;
}

}  // namespace

BENCHMARK(BM_ReadEnsembleFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_RefuseGzipBomb)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench::scratch_folder());
  return 0;
}
