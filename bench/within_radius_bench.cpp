// The road's pair decisions of one position of 2,000 windows of 17 atoms
// (perturbed real windows) on one thread, per dispatch path: WithinRadius's
// rows beside the block-laid correlation sums alone (the floor under any
// kernel of this layout) and beside the exact row kernel. The counter
// time_per_pair is the time per pair; open_share the share of pairs whose
// first bounds straddle the radius and so take further steps in double,
// exact_share that of pairs whose refined bounds still do and so are computed
// exactly; widest_refined the widest refined bounds (in Å) of the pairs up to
// twice the radius, twice the margin and the remaining bracket there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "ensemble.hh"
#include "kernels/RowRmsd.hh"
#include "kernels/WithinRadius.hh"

namespace {

constexpr std::size_t nb_windows = 2000;
constexpr float radius = 1.0f;

const std::vector<std::vector<float>>& windows() {
  static const std::vector<std::vector<float>> cached = bench::coordinates(nb_windows);
  return cached;
}

std::vector<const float*> structures() {
  std::vector<const float*> pointers;
  for (const auto& xyz : windows()) pointers.push_back(xyz.data());
  return pointers;
}

int atoms() { return static_cast<int>(windows()[0].size() / 3); }

void count_pairs(benchmark::State& state) {
  state.counters["time_per_pair"] =
      benchmark::Counter(static_cast<double>(nb_windows * (nb_windows - 1) / 2),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

WithinRadius::Path path_of(const benchmark::State& state) { return static_cast<WithinRadius::Path>(state.range(0)); }

bool skipped(benchmark::State& state) {
  if (WithinRadius::supported(path_of(state))) return false;
  state.SkipWithError("the processor lacks this path's instructions");
  return true;
}

void BM_WithinRadiusRows(benchmark::State& state) {
  if (skipped(state)) return;
  const WithinRadius kernel(structures(), atoms(), radius, path_of(state));
  for (auto _ : state)
    for (std::size_t j = 1; j < nb_windows; ++j) benchmark::DoNotOptimize(kernel.row(j));
  count_pairs(state);
  std::vector<double> low(nb_windows), high(nb_windows);
  std::size_t straddling = 0, exact = 0;
  double widest = 0.0;
  for (std::size_t j = 1; j < nb_windows; ++j) {
    kernel.bounds(j, WithinRadius::Stage::first_step, low.data(), high.data());
    for (std::size_t i = 0; i < j; ++i) straddling += low[i] <= radius && high[i] >= radius;
    kernel.bounds(j, WithinRadius::Stage::refined, low.data(), high.data());
    for (std::size_t i = 0; i < j; ++i) {
      exact += low[i] <= radius && high[i] >= radius;
      if (high[i] <= 2 * radius) widest = std::max(widest, high[i] - low[i]);
    }
  }
  const double pairs = static_cast<double>(nb_windows * (nb_windows - 1) / 2);
  state.counters["open_share"] = static_cast<double>(straddling) / pairs;
  state.counters["exact_share"] = static_cast<double>(exact) / pairs;
  state.counters["widest_refined"] = widest;
}

void BM_BlockSumsFloor(benchmark::State& state) {
  if (skipped(state)) return;
  const WithinRadius kernel(structures(), atoms(), radius, path_of(state));
  for (auto _ : state)
    for (std::size_t j = 1; j < nb_windows; ++j) benchmark::DoNotOptimize(kernel.sums_floor(j));
  count_pairs(state);
}

void BM_RowRmsdRows(benchmark::State& state) {
  const RowRmsd kernel(structures(), atoms());
  std::vector<double> rmsds(kernel.buffer_size());
  for (auto _ : state)
    for (std::size_t j = 1; j < nb_windows; ++j) {
      kernel.row(j, rmsds.data());
      benchmark::DoNotOptimize(rmsds.data());
    }
  count_pairs(state);
}

void paths(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("path");
  for (auto path : {WithinRadius::Path::portable, WithinRadius::Path::avx2, WithinRadius::Path::avx512})
    benchmark->Arg(static_cast<int>(path));
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WithinRadiusRows)->Apply(paths);
BENCHMARK(BM_BlockSumsFloor)->Apply(paths);
BENCHMARK(BM_RowRmsdRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
