// The clustering of every position of DsbE (1,136 models, 120 positions of
// 17 residues) as the road clusters them ahead of their turn, without the
// writing: each position's windows gathered from the models' CA atoms, their
// RMSDs within the radius, the clusters extracted and the report block
// formatted (ResidueProfile::cluster_ahead). On one thread, on every core one
// position at a time (each position's work shared out by all threads), and
// on every core with the positions side by side, a thread each, taken in
// order as the road takes them, up to four positions per core held at once.
// Prints the least and the median wall time of the repetitions, each
// all-core time against the one-thread time divided by the cores (1.00:
// perfect scaling), and the processor time of the fastest run, which other
// load on the machine changes less than the wall time.
//
//   build/bench/pipeline_bench [repetitions]      (5 by default)

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Lookahead.hh"
#include "common/Workers.hh"
#include "ensemble.hh"
#include "road/CaTable.hh"
#include "road/Residue.hh"
#include "startup/FileIO.hh"

namespace {

constexpr unsigned long window = 17;

struct Figures {
  double least;
  double median;
  // The processor time of the process in the run of the least wall time.
  double cpu;
};

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

Figures timed(int repetitions, const std::function<void()>& run) {
  std::vector<std::pair<double, double>> seconds;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    run();
    seconds.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                         cpu_seconds() - cpu_start);
  }
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front().first, seconds[seconds.size() / 2].first, seconds.front().second};
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string list =
      (std::filesystem::path(VARDELIN_UNPACKED_DATA).parent_path() / "pipeline_bench_models.txt").string();
  {
    std::ofstream out(list);
    for (const auto& file : bench::model_files("dsbe_af2_1136")) out << file.string() << '\n';
  }
  PoseMap models;
  std::vector<ResidueProfile> profiles;
  FileIO().read_poses_no_stout(list, models, profiles);
  const CaTable atoms(models);
  ClusteringSettings clustering;
  clustering.cluster_radius = 1.0f;
  const std::size_t positions = profiles.size() - window + 1;
  std::vector<std::optional<ClusteredPosition>> clustered(positions);
  const auto cluster = [&](std::size_t k) { clustered[k] = profiles[k].cluster_ahead(atoms, window, clustering, ' '); };

  const unsigned cores = available_cores();
  set_worker_count(1);
  const Figures one = timed(repetitions, [&] {
    for (std::size_t k = 0; k < positions; ++k) cluster(k);
  });
  set_worker_count(cores);
  const Figures each_on_all = timed(repetitions, [&] {
    for (std::size_t k = 0; k < positions; ++k) cluster(k);
  });
  const Figures side_by_side = timed(repetitions, [&] {
    Lookahead lookahead(positions, 4 * cores - 1, cores - 1, cluster);
    for (std::size_t k = 0; k < positions; ++k) lookahead.wait_for(k);
  });
  if (std::any_of(clustered.begin(), clustered.end(), [](const auto& c) { return !c; }))
    throw std::runtime_error("a position was not clustered");

  std::printf("%zu positions of %zu windows, %d repetitions; seconds, least / median\n", positions,
              profiles.front().get_size(), repetitions);
  std::printf("%-44s %.3f / %.3f   processor time %.3f\n", "one thread", one.least, one.median, one.cpu);
  const auto against_ideal = [&](const char* label, const Figures& f) {
    std::printf("%-44s %.3f / %.3f   %.2f / %.2f times one thread / %u cores, processor time %.3f\n", label, f.least,
                f.median, f.least * cores / one.least, f.median * cores / one.median, cores, f.cpu);
  };
  against_ideal("every core, one position at a time", each_on_all);
  against_ideal("every core, positions side by side", side_by_side);
  return 0;
}
