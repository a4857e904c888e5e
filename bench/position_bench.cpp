// One residue position of a real ensemble, n windows: the whole clustering
// without file writing, with its RMSD and cluster extraction phases, beside
// a bare fast_rmsd loop over all pairs on the same threads and a loop that
// forms only the nine correlation sums of every pair. Each runs on one
// thread and on all cores.
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "bench/ensemble.hh"
#include "src/FragmentCluster.hh"
#include "src/Kelvora.hh"
#include "src/Residue.hh"
#include "src/Timings.hh"
#include "src/Workers.hh"
#include "src/qcprot.hh"
#include "src/rmsd.hh"

namespace {

constexpr float radius = 1.0f;

const bench::PoseMap& windows(std::size_t n) {
  static std::map<std::size_t, bench::PoseMap> cached;
  auto found = cached.find(n);
  if (found == cached.end()) found = cached.emplace(n, bench::windows(n)).first;
  return found->second;
}

const std::vector<std::vector<float>>& coordinates(std::size_t n) {
  static std::map<std::size_t, std::vector<std::vector<float>>> cached;
  auto found = cached.find(n);
  if (found == cached.end()) found = cached.emplace(n, bench::coordinates(n)).first;
  return found->second;
}

void report_pairs(benchmark::State& state, std::size_t n) {
  state.counters["threads"] = static_cast<double>(worker_count());
  state.counters["time_per_pair"] = benchmark::Counter(
      static_cast<double>(n * (n - 1) / 2),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// FragmentCluster from the windows to the selected templates and the report
// block (into memory), as a position of the program's run clusters them.
void BM_Position(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  set_worker_count(static_cast<unsigned>(state.range(1)));
  const bench::PoseMap& source = windows(n);
  ResidueProfile profile(bench::window_start);
  reset_phase_seconds();
  for (auto _ : state) {
    state.PauseTiming();
    bench::PoseMap fragments = source;
    state.ResumeTiming();
    FragmentCluster cluster;
    cluster.set_total_residue(68);
    cluster.set_poses(std::move(fragments));
    cluster.do_clustering_using_kestrune(radius);
    {
      // The division's warnings would mix with the benchmark's table.
      const QuietSection quiet;
      benchmark::DoNotOptimize(cluster.get_selected_templates(2, 1, 200, 10));
    }
    std::ostringstream report;
    profile.write_cluster_info(report, cluster);
    benchmark::DoNotOptimize(report.str());
  }
  const auto per_iteration = [&](double seconds) { return seconds / static_cast<double>(state.iterations()); };
  state.counters["rmsd_phase_s"] = per_iteration(phase_seconds(Phase::rmsds));
  state.counters["extraction_phase_s"] = per_iteration(phase_seconds(Phase::extraction));
  report_pairs(state, n);
}

// Every pair by fast_rmsd's own arithmetic (setup_rotation, then
// rmsd_from_correlation) from coordinate sets widened beforehand, each thread
// with its own work storage; rows are shared out as brute_init shares them.
void BM_BareFastRmsdLoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  set_worker_count(static_cast<unsigned>(state.range(1)));
  const auto& xyz = coordinates(n);
  const int atoms = static_cast<int>(xyz[0].size() / 3);
  std::vector<double**> sets;
  for (const auto& structure : xyz) {
    double** rows = MatInit(3, atoms);
    for (int k = 0; k < atoms; ++k)
      for (int axis = 0; axis < 3; ++axis) rows[axis][k] = structure[3 * k + axis];
    sets.push_back(rows);
  }
  for (auto _ : state) {
    for_each_item(n - 1, [&](std::size_t i) {
      double sink = 0.0;
      for (std::size_t j = i + 1; j < n; ++j) {
        double R[3][3];
        double E0;
        double v[3];
        setup_rotation(sets[i], sets[j], atoms, R, &E0);
        sink += rmsd_from_correlation(R, E0, atoms, v);
      }
      benchmark::DoNotOptimize(sink);
    });
  }
  for (double** rows : sets) MatDestroy(&rows);
  report_pairs(state, n);
}

// Only the nine correlation sums of every pair, side by side over four
// pairs with coordinates in columns: the least arithmetic any RMSD of all
// pairs needs.
void BM_CorrelationSumsLoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  set_worker_count(static_cast<unsigned>(state.range(1)));
  const auto& xyz = coordinates(n);
  const std::size_t atoms = xyz[0].size() / 3;
  constexpr std::size_t lanes = 4;
  const std::size_t stride = (n + lanes - 1) / lanes * lanes;
  std::vector<double> columns(atoms * 3 * stride, 0.0);
  for (std::size_t s = 0; s < n; ++s)
    for (std::size_t c = 0; c < atoms * 3; ++c) columns[c * stride + s] = xyz[s][c];
  for (auto _ : state) {
    for_each_item(n - 1, [&](std::size_t item) {
      const std::size_t j = n - 1 - item;
      double sink = 0.0;
      for (std::size_t first = 0; first < j; first += lanes) {
        double r[9][lanes] = {};
        for (std::size_t atom = 0; atom < atoms; ++atom) {
          const double* x = columns.data() + atom * 3 * stride;
          const double* y = x + stride;
          const double* z = y + stride;
          const double mx = x[j], my = y[j], mz = z[j];
          for (std::size_t l = 0; l < lanes; ++l) {
            r[0][l] += mx * x[first + l];
            r[1][l] += mx * y[first + l];
            r[2][l] += mx * z[first + l];
            r[3][l] += my * x[first + l];
            r[4][l] += my * y[first + l];
            r[5][l] += my * z[first + l];
            r[6][l] += mz * x[first + l];
            r[7][l] += mz * y[first + l];
            r[8][l] += mz * z[first + l];
          }
        }
        for (std::size_t l = 0; l < lanes; ++l)
          for (const auto& sums : r) sink += sums[l];
      }
      benchmark::DoNotOptimize(sink);
    });
  }
  report_pairs(state, n);
}

// Cutting every model's window and extended window for one position, as the
// fragment manager asks the profile to before clustering it (on all cores).
void BM_WindowCutting(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto& sources = bench::models();
  bench::PoseMap models;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < n; ++k) {
    names.push_back(bench::model_name(k));
    models.emplace(names.back(), sources[k % sources.size()]);
  }
  ResidueProfile profile(bench::window_start, "AP_RDS", names, std::vector<float>(n, 0.0f));
  for (auto _ : state) {
    bench::PoseMap fragments;
    profile.get_standard_fragment_poses(bench::window_length, models, fragments);
    benchmark::DoNotOptimize(fragments);
  }
}

}  // namespace

// Registered size by size and thread count by thread count, so that the
// figures compared with one another are measured close together in time.
int main(int argc, char** argv) {
  for (const long n : {1000, 2000, 5000}) {
    for (const long threads : {1L, static_cast<long>(available_cores())}) {
      using Function = void (*)(benchmark::State&);
      const std::pair<const char*, Function> benchmarks[] = {{"BM_Position", BM_Position},
                                                             {"BM_BareFastRmsdLoop", BM_BareFastRmsdLoop},
                                                             {"BM_CorrelationSumsLoop", BM_CorrelationSumsLoop}};
      for (const auto& [name, function] : benchmarks) {
        // The first run of a size also pays for first touching its table;
        // the machine's speed varies, hence the medians of three.
        benchmark::RegisterBenchmark(name, function)
            ->Args({n, threads})
            ->ArgNames({"n", "threads"})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinWarmUpTime(0.2)
            ->Repetitions(3)
            ->DisplayAggregatesOnly(true);
      }
    }
    benchmark::RegisterBenchmark("BM_WindowCutting", BM_WindowCutting)
        ->Arg(n)
        ->ArgName("n")
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
