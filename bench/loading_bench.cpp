// What the loading of a run takes beyond the models it keeps: a folder of
// 5,000 model files (links to the 1CTF decoys) read on all threads and on
// one, with the heap the models hold, the growth of the process's peak
// resident size (VmHWM, reset through /proc/self/clear_refs before each
// loading, the freed memory given back before) and what of it the models do
// not hold; and a list of gzip bombs, one per worker thread, refused, whose
// peak growth is the threads' share of the reader's limit.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Workers.hh"
#include "reading.hh"
#include "startup/ModelErrors.hh"
#include "startup/ModelSet.hh"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t folder_models = 5000;
constexpr double mib = 1024.0 * 1024.0;

// folder_models links to the decoys, model_00000.pdb on, the decoys taken
// in turn.
fs::path model_folder() {
  const fs::path folder = bench::scratch_folder() / "models";
  if (fs::exists(folder)) return folder;
  const std::vector<fs::path> decoys = bench::shared_model_files("ctf_decoys_629");
  fs::create_directories(folder);
  for (std::size_t k = 0; k < folder_models; ++k) {
    const std::string number = std::to_string(k);
    fs::create_symlink(decoys[k % decoys.size()],
                       folder / ("model_" + std::string(5 - number.size(), '0') + number + ".pdb"));
  }
  return folder;
}

// A list naming one gzip bomb (1 MB that expands to 1 GiB of blanks) count times.
fs::path bomb_list(std::size_t count) {
  const fs::path bomb = bench::scratch_folder() / "bomb.pdb.gz";
  if (!fs::exists(bomb)) {
    gzFile out = gzopen(bomb.c_str(), "wb9");
    if (out == nullptr) throw std::runtime_error("cannot write " + bomb.string());
    const std::string blanks(1 << 20, ' ');
    for (int k = 0; k < 1024; ++k) gzwrite(out, blanks.data(), static_cast<unsigned>(blanks.size()));
    gzclose(out);
  }
  const fs::path list = bench::scratch_folder() / ("bombs_" + std::to_string(count) + ".txt");
  std::ofstream out(list);
  for (std::size_t k = 0; k < count; ++k) out << bomb.string() << "\n";
  return list;
}

// state.range(0) threads, 0 for all cores.
void set_threads(const benchmark::State& state) {
  set_worker_count(state.range(0) == 0 ? available_cores() : static_cast<unsigned>(state.range(0)));
}

void BM_LoadModelFolder(benchmark::State& state) {
  set_threads(state);
  const std::string folder = model_folder().string();
  double peak = 0.0;
  std::size_t held = 0;
  std::size_t models = 0;
  for (auto _ : state) {
    ModelSet set;
    const std::size_t before = mallinfo2().uordblks;
    peak = std::max(peak, bench::peak_growth_mib([&] { set = read_model_set(folder); }));
    held = mallinfo2().uordblks - before;
    models = set.models.size();
  }
  state.counters["threads"] = worker_count();
  state.counters["models"] = static_cast<double>(models);
  state.counters["held_MiB"] = static_cast<double>(held) / mib;
  state.counters["peak_growth_MiB"] = peak;
  state.counters["beyond_held_MiB"] = peak - static_cast<double>(held) / mib;
}

void BM_RefuseGzipBombs(benchmark::State& state) {
  set_threads(state);
  const std::string list = bomb_list(worker_count()).string();
  double peak = 0.0;
  for (auto _ : state) {
    peak = std::max(peak, bench::peak_growth_mib([&] {
                      try {
                        read_model_set(list);
                      } catch (const ModelReadError&) {
                        return;
                      }
                      throw std::logic_error("the gzip bombs were read");
                    }));
  }
  state.counters["threads"] = worker_count();
  state.counters["peak_growth_MiB"] = peak;
  state.counters["per_thread_MiB"] = peak / worker_count();
}

}  // namespace

BENCHMARK(BM_LoadModelFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_RefuseGzipBombs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench::scratch_folder());
  return 0;
}
