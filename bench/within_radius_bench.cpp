// The road's pair decisions of one position of 2,000 windows of 17 atoms
// (perturbed real windows) on one thread, per dispatch path the processor
// has: WithinRadius's rows beside the block-laid correlation sums alone (the
// floor under any kernel of this layout) and beside the exact row kernel. The
// counter time_per_pair is the time per pair; open_share the share of pairs
// whose single-precision bounds straddle the radius and so take further steps in double,
// exact_share that of pairs whose refined bounds still do and so are computed
// exactly; widest_refined the widest refined bounds (in Å) of the pairs up to
// twice the radius, twice the margin and the remaining bracket there. A table
// at the end gives every path's rows and floor per pair, their ratio, each
// path's time against AVX2's, and the path the dispatcher takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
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

void BM_WithinRadiusRows(benchmark::State& state) {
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

constexpr WithinRadius::Path all_paths[] = {WithinRadius::Path::portable, WithinRadius::Path::avx2,
                                            WithinRadius::Path::avx512};

// Collects the time per pair of every run beside printing it.
class PathTable : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("time_per_pair");
      if (found == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
      // The least of the repetitions: the one least disturbed by other load.
      double& least = ns_per_pair_[run.benchmark_name()];
      const double ns = found->second.value * 1e9;
      least = least == 0.0 ? ns : std::min(least, ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_table() const {
    std::printf("\n%-9s %14s %15s %11s %13s\n", "path", "rows ns/pair", "floor ns/pair", "rows/floor", "rows vs avx2");
    const double avx2 = rows(WithinRadius::Path::avx2);
    for (WithinRadius::Path path : all_paths) {
      if (!WithinRadius::supported(path)) continue;
      const double r = rows(path), f = floor(path);
      if (r == 0.0 || f == 0.0) continue;  // filtered out
      char against_avx2[16] = "-";
      if (avx2 > 0.0) std::snprintf(against_avx2, sizeof against_avx2, "%.2f", r / avx2);
      std::printf("%-9s %14.3f %15.3f %11.2f %13s\n", WithinRadius::name_of(path), r, f, r / f, against_avx2);
    }
    std::printf("the dispatcher takes %s; VARDELIN_SIMD forces a path\n",
                WithinRadius::name_of(WithinRadius::fastest_path()));
  }

private:
  double time_of(const std::string& name, WithinRadius::Path path) const {
    const auto found = ns_per_pair_.find(name + "/path:" + std::to_string(static_cast<int>(path)));
    return found == ns_per_pair_.end() ? 0.0 : found->second;
  }
  double rows(WithinRadius::Path path) const { return time_of("BM_WithinRadiusRows", path); }
  double floor(WithinRadius::Path path) const { return time_of("BM_BlockSumsFloor", path); }

  std::map<std::string, double> ns_per_pair_;
};

void register_paths() {
  for (auto* benchmark : {benchmark::RegisterBenchmark("BM_WithinRadiusRows", BM_WithinRadiusRows),
                          benchmark::RegisterBenchmark("BM_BlockSumsFloor", BM_BlockSumsFloor)}) {
    benchmark->ArgName("path");
    for (WithinRadius::Path path : all_paths)
      if (WithinRadius::supported(path)) benchmark->Arg(static_cast<int>(path));
    benchmark->Unit(benchmark::kMillisecond);
  }
}

BENCHMARK(BM_RowRmsdRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_paths();
  PathTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  table.print_table();
  benchmark::Shutdown();
  return 0;
}
