// Cost of one RMSD of two 17-atom windows by each routine, and per pair when
// whole rows are measured side by side.
#include <benchmark/benchmark.h>

#include <vector>

#include "ensemble.hh"
#include "kernels/RowRmsd.hh"
#include "kernels/qcprot.hh"
#include "kernels/rmsd.hh"
#include "widened_sets.hh"

namespace {

constexpr std::size_t nb_windows = 64;

// Three-row coordinate sets of real windows, as the distance matrix loads them.
const bench::WidenedSets& sets() {
  static const bench::WidenedSets cached(bench::coordinates(nb_windows));
  return cached;
}

// Walks the pairs (a, b), a != b, of the windows.
struct PairWalk {
  std::size_t a = 0;
  std::size_t b = 1;
  void next() {
    if (++b == nb_windows) b = 0;
    if (b == a) {
      a = (a + 1) % nb_windows;
      b = (a + 1) % nb_windows;
    }
  }
};

void BM_FastRmsd(benchmark::State& state) {
  const bench::WidenedSets& windows = sets();
  PairWalk pair;
  for (auto _ : state) {
    double rmsd = 0.0;
    fast_rmsd(windows[pair.a], windows[pair.b], windows.atoms(), &rmsd);
    benchmark::DoNotOptimize(rmsd);
    pair.next();
  }
}
BENCHMARK(BM_FastRmsd);

void BM_Qcp(benchmark::State& state) {
  const bench::WidenedSets& windows = sets();
  PairWalk pair;
  for (auto _ : state) {
    double rmsd = rmsd_without_rotation_matrix(windows[pair.a], windows[pair.b], windows.atoms(), true, pair.a, pair.b);
    benchmark::DoNotOptimize(rmsd);
    pair.next();
  }
}
BENCHMARK(BM_Qcp);

void BM_RMSDAndReplace(benchmark::State& state) {
  const bench::WidenedSets& windows = sets();
  std::vector<float> rotated(3 * static_cast<std::size_t>(windows.atoms()));
  PairWalk pair;
  for (auto _ : state) {
    double rmsd = 0.0;
    RMSDAndReplace(windows[pair.a], windows[pair.b], windows.atoms(), &rmsd, rotated.data());
    benchmark::DoNotOptimize(rmsd);
    benchmark::DoNotOptimize(rotated.data());
    pair.next();
  }
}
BENCHMARK(BM_RMSDAndReplace);

// The correlation sums and E0 alone: the arithmetic every routine starts with.
void BM_SetupRotation(benchmark::State& state) {
  const bench::WidenedSets& windows = sets();
  PairWalk pair;
  for (auto _ : state) {
    double R[3][3];
    double E0 = 0.0;
    setup_rotation(windows[pair.a], windows[pair.b], windows.atoms(), R, &E0);
    benchmark::DoNotOptimize(R);
    benchmark::DoNotOptimize(E0);
    pair.next();
  }
}
BENCHMARK(BM_SetupRotation);

// One row of 1999 pairs measured side by side, as brute_init does; the
// counter is the time per pair.
void BM_RowRmsdPerPair(benchmark::State& state) {
  const std::size_t n = 2000;
  static const std::vector<std::vector<float>> windows = bench::coordinates(n);
  std::vector<const float*> structures;
  for (const auto& xyz : windows) structures.push_back(xyz.data());
  const RowRmsd rmsd(structures, static_cast<int>(windows[0].size() / 3));
  std::vector<double> rmsds(rmsd.buffer_size());
  for (auto _ : state) {
    rmsd.row(n - 1, rmsds.data());
    benchmark::DoNotOptimize(rmsds.data());
  }
  state.counters["time_per_pair"] = benchmark::Counter(
      static_cast<double>(n - 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowRmsdPerPair);

}  // namespace

BENCHMARK_MAIN();
