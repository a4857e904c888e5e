// One residue position of a real ensemble, n windows (2,000, 20,000 and
// 100,000 unless --sizes=N,N,... says otherwise): the whole clustering
// without file writing, with its RMSD and cluster extraction phases, beside
// the row kernel of the distance matrix, a bare fast_rmsd loop on the same
// threads, a loop that forms only the nine correlation sums of every pair
// (the floor), and independent bare loops that show how far the machine
// itself lets such work spread over its cores. Each runs on one thread and on
// all cores. The loops measure the longest rows of the position, up to
// loop_pairs pairs. Last, the peak memory of one position of each size, with
// the benchmarks' radius and with every pair within the radius, each in a
// process of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/Releaser.hh"
#include "common/Timings.hh"
#include "common/Workers.hh"
#include "ensemble.hh"
#include "kernels/RowRmsd.hh"
#include "kernels/qcprot.hh"
#include "kernels/rmsd.hh"
#include "road/FragmentCluster.hh"
#include "road/Residue.hh"
#include "startup/Kelvora.hh"
#include "widened_sets.hh"

namespace {

constexpr float radius = 1.0f;
// A radius that every pair lies within.
constexpr float every_pair = 1e6f;
// Pairs the loops measure at most, rows from the longest down.
constexpr std::size_t loop_pairs = 20'000'000;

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

std::size_t all_pairs(std::size_t n) { return n * (n - 1) / 2; }

void report_pairs(benchmark::State& state, std::size_t pairs) {
  state.counters["threads"] = static_cast<double>(worker_count());
  state.counters["time_per_pair"] = benchmark::Counter(
      static_cast<double>(pairs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["time_per_pair_per_thread"] =
      benchmark::Counter(static_cast<double>(pairs) / worker_count(),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The longest rows j of a position of n windows (the pairs {i, j}, i < j)
// that together hold at most loop_pairs pairs, at least one row: the rows
// n - 1 down to n - rows.
struct LoopRows {
  std::size_t rows = 0;
  std::size_t pairs = 0;

  explicit LoopRows(std::size_t n) {
    while (rows + 1 < n && (rows == 0 || pairs + (n - 1 - rows) <= loop_pairs)) pairs += n - 1 - rows++;
  }
};

// FragmentCluster from the windows to the selected templates and the report
// block (into memory), as a position of the program's run clusters them; the
// windows are freed, as in a run, while the next position is computed.
void cluster_position(bench::PoseMap fragments, const ResidueProfile& profile, float within = radius) {
  FragmentCluster cluster;
  cluster.set_total_residue(68);
  cluster.set_poses(std::move(fragments));
  cluster.do_clustering_using_kestrune(within);
  bench::PoseMap selected;
  {
    // The division's warnings would mix with the benchmark's table.
    const QuietSection quiet;
    selected = cluster.get_selected_templates(2, 1, 200, 10);
  }
  benchmark::DoNotOptimize(selected);
  std::ostringstream report;
  profile.write_cluster_info(report, cluster);
  benchmark::DoNotOptimize(report.str());
  releaser().release(std::move(cluster), std::move(selected));
}

void BM_Position(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  set_worker_count(static_cast<unsigned>(state.range(1)));
  const bench::PoseMap& source = windows(n);
  const ResidueProfile profile(bench::window_start);
  reset_phase_seconds();
  for (auto _ : state) {
    state.PauseTiming();
    bench::PoseMap fragments = source;
    state.ResumeTiming();
    cluster_position(std::move(fragments), profile);
  }
  const auto per_iteration = [&](double seconds) { return seconds / static_cast<double>(state.iterations()); };
  state.counters["rmsd_phase_s"] = per_iteration(phase_seconds(Phase::rmsds));
  state.counters["extraction_phase_s"] = per_iteration(phase_seconds(Phase::extraction));
  state.counters["rmsd_ns_per_pair_per_thread"] =
      1e9 * per_iteration(phase_seconds(Phase::rmsds)) * worker_count() / static_cast<double>(all_pairs(n));
  report_pairs(state, all_pairs(n));
}

// The position on one thread and right after it on all cores, iteration by
// iteration, so that both see the machine in the same state (its speed
// drifts by tens of percent within minutes); the counters are the mean times
// and their ratio, the speedup of all cores over one thread. Each measured
// run follows an unmeasured one on as many threads, as positions of a run
// follow one another: the first run after a switch pays for waking threads
// and cores that were idle.
void BM_PositionSpeedup(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bench::PoseMap& source = windows(n);
  const ResidueProfile profile(bench::window_start);
  double one_thread = 0.0;
  double all_cores = 0.0;
  for (auto _ : state) {
    double iteration = 0.0;
    for (const unsigned threads : {1u, available_cores()}) {
      set_worker_count(threads);
      cluster_position(source, profile);
      bench::PoseMap fragments = source;
      const auto start = std::chrono::steady_clock::now();
      cluster_position(std::move(fragments), profile);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (threads == 1 ? one_thread : all_cores) += seconds;
      iteration += seconds;
    }
    state.SetIterationTime(iteration);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["one_thread_ms"] = 1e3 * one_thread / iterations;
  state.counters["all_cores_ms"] = 1e3 * all_cores / iterations;
  state.counters["cores"] = static_cast<double>(available_cores());
  state.counters["speedup"] = one_thread / all_cores;
}

// The pairs {i, j}, j > i, by fast_rmsd's own arithmetic (setup_rotation,
// then rmsd_from_correlation), with work storage of the caller's thread.
double row_sum(const bench::WidenedSets& sets, std::size_t i) {
  double sum = 0.0;
  for (std::size_t j = i + 1; j < sets.size(); ++j) {
    double R[3][3];
    double E0;
    double v[3];
    setup_rotation(sets[i], sets[j], sets.atoms(), R, &E0);
    sum += rmsd_from_correlation(R, E0, sets.atoms(), v);
  }
  return sum;
}

// Every pair by fast_rmsd's own arithmetic from coordinate sets widened
// beforehand, each thread with its own work storage; rows are shared out as
// brute_init shares them.
void BM_BareFastRmsdLoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  set_worker_count(static_cast<unsigned>(state.range(1)));
  const bench::WidenedSets sets(coordinates(n));
  // Row i holds the pairs {i, j}, j > i: the longest are the first.
  const LoopRows loop(n);
  for (auto _ : state) {
    for_each_item(loop.rows, [&](std::size_t i) { benchmark::DoNotOptimize(row_sum(sets, i)); });
  }
  report_pairs(state, loop.pairs);
}

// The distance matrix's row kernel (RowRmsd), the road's RMSDs before the
// kernel that decides within the radius: rows on all threads, longest first.
void BM_RowKernelLoop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  set_worker_count(static_cast<unsigned>(state.range(1)));
  const auto& xyz = coordinates(n);
  std::vector<const float*> structures;
  for (const auto& structure : xyz) structures.push_back(structure.data());
  const RowRmsd rmsd(structures, static_cast<int>(xyz[0].size() / 3));
  const LoopRows loop(n);
  for (auto _ : state) {
    for_each_item(loop.rows, [&](std::size_t item) {
      std::vector<double> rmsds(rmsd.buffer_size());
      rmsd.row(n - 1 - item, rmsds.data());
      benchmark::DoNotOptimize(rmsds.data());
    });
  }
  report_pairs(state, loop.pairs);
}

// What the machine itself gives on this many threads: each thread measures,
// with the RMSD phase's own row kernel, all pairs of the first n / 4
// windows, sharing no work and no data it writes, and the time is the mean of
// the threads' own times (so a thread that starts late does not count). On
// an ideal machine it would not grow with the thread count; one thread's time
// per pair over this time per pair is the most that dividing the RMSD phase
// among the threads can gain here.
void BM_IndependentLoops(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto threads = static_cast<std::size_t>(state.range(1));
  const auto& xyz = coordinates(n);
  std::size_t m = n / 4;
  while (all_pairs(m) > loop_pairs) m /= 2;
  std::vector<const float*> structures;
  for (std::size_t s = 0; s < m; ++s) structures.push_back(xyz[s].data());
  const RowRmsd rmsd(structures, static_cast<int>(xyz[0].size() / 3));
  std::vector<double> seconds(threads);
  for (auto _ : state) {
    {
      std::vector<std::jthread> loops;
      for (std::size_t t = 0; t < threads; ++t)
        loops.emplace_back([&, t] {
          const auto start = std::chrono::steady_clock::now();
          std::vector<double> rmsds(rmsd.buffer_size());
          for (std::size_t j = 1; j < m; ++j) {
            rmsd.row(j, rmsds.data());
            benchmark::DoNotOptimize(rmsds.data());
          }
          seconds[t] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    state.SetIterationTime(std::accumulate(seconds.begin(), seconds.end(), 0.0) / static_cast<double>(threads));
  }
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["time_per_pair"] =
      benchmark::Counter(static_cast<double>(m * (m - 1) / 2),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
  const LoopRows loop(n);
  for (auto _ : state) {
    for_each_item(loop.rows, [&](std::size_t item) {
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
  report_pairs(state, loop.pairs);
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

// Peak memory of one position: the growth of the process's peak resident
// size (VmHWM, reset through /proc/self/clear_refs once the windows are
// built) while the position is clustered, its templates selected and its
// report block formatted, all cores working.
void measure_position_memory(std::size_t n, float within) {
  const ResidueProfile profile(bench::window_start);
  bench::PoseMap fragments = bench::windows(n);
  const auto status_mb = [](const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0.0;
  };
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_mb("VmRSS");
  reset_phase_seconds();
  const auto start = std::chrono::steady_clock::now();
  cluster_position(std::move(fragments), profile, within);
  releaser().wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = status_mb("VmHWM");
  std::printf("%8zu %10g %8.1f %12.0f %12.0f %12.0f\n", n, static_cast<double>(within), seconds, before, peak,
              peak - before);
}

// The sizes of --sizes=N,N,..., taken out of the arguments.
std::vector<long> take_sizes(int& argc, char** argv) {
  std::vector<long> sizes = {2000, 20000, 100000};
  constexpr std::string_view flag = "--sizes=";
  for (int k = 1; k < argc; ++k) {
    const std::string_view argument = argv[k];
    if (argument.substr(0, flag.size()) != flag) continue;
    sizes.clear();
    std::stringstream list{std::string(argument.substr(flag.size()))};
    for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stol(size));
    for (int later = k; later + 1 < argc; ++later) argv[later] = argv[later + 1];
    --argc;
    break;
  }
  return sizes;
}

}  // namespace

// Registered size by size and thread count by thread count, so that the
// figures compared with one another are measured close together in time.
// The positions of 20,000 windows and more run once each.
int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--position_memory") {
    measure_position_memory(std::stoul(argv[2]), std::stof(argv[3]));
    return 0;
  }
  const std::vector<long> sizes = take_sizes(argc, argv);
  for (const long n : sizes) {
    const bool large = n >= 20000;
    for (const long threads : {1L, static_cast<long>(available_cores())}) {
      using Function = void (*)(benchmark::State&);
      struct Entry {
        const char* name;
        Function function;
        bool manual_time;
      };
      const Entry benchmarks[] = {{"BM_Position", BM_Position, false},
                                  {"BM_RowKernelLoop", BM_RowKernelLoop, false},
                                  {"BM_BareFastRmsdLoop", BM_BareFastRmsdLoop, false},
                                  {"BM_CorrelationSumsLoop", BM_CorrelationSumsLoop, false},
                                  {"BM_IndependentLoops", BM_IndependentLoops, true}};
      for (const auto& [name, function, manual_time] : benchmarks) {
        auto* registered = benchmark::RegisterBenchmark(name, function)
                               ->Args({n, threads})
                               ->ArgNames({"n", "threads"})
                               ->Unit(benchmark::kMillisecond);
        // The first run of a size also pays for first touching its memory;
        // the machine's speed varies, hence the medians of three.
        if (large && function == BM_Position)
          registered->Iterations(1);
        else
          registered->MinWarmUpTime(0.2)->Repetitions(3)->DisplayAggregatesOnly(true);
        if (manual_time)
          registered->UseManualTime();
        else
          registered->UseRealTime();
      }
    }
    if (!large) {
      benchmark::RegisterBenchmark("BM_PositionSpeedup", BM_PositionSpeedup)
          ->Arg(n)
          ->ArgName("n")
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5)
          ->Repetitions(3)
          ->DisplayAggregatesOnly(true);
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

  std::printf("\nPeak memory of one position, %u threads, each in a process of its own (MB)\n", available_cores());
  std::printf("%8s %10s %8s %12s %12s %12s\n", "windows", "radius", "time_s", "rss_before", "peak", "growth");
  std::fflush(stdout);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const long n : sizes) {
    for (const float within : {radius, every_pair}) {
      const std::string command = self + " --position_memory " + std::to_string(n) + " " + std::to_string(within);
      if (std::system(command.c_str()) != 0) std::printf("%8ld %10g failed\n", n, static_cast<double>(within));
      std::fflush(stdout);
    }
  }
  return 0;
}
