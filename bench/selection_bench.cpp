// The template selection of one position of n windows (629, 2,000 and 20,000
// made from the 1CTF decoys' windows, see ensemble.hh) beside the clustering
// it follows: the specified division by size with nearest-first picks, the
// consensus selection, and the whole clustering, each on all cores. The
// consensus selection's cost over the clustering's is what a run of
// --selection consensus pays per position beyond a default run.
#include <benchmark/benchmark.h>

#include <map>

#include "ensemble.hh"
#include "road/ClusteringSettings.hh"
#include "road/FragmentCluster.hh"

namespace {

constexpr float radius = 1.0f;

ClusteringSettings settings(TemplateSelection selection) {
  ClusteringSettings chosen;
  chosen.set_selection_mode(2, 1);
  chosen.set_selection_number(200, 10, 200);
  chosen.cluster_radius = radius;
  chosen.selection = selection;
  return chosen;
}

const FragmentCluster& clustered(std::size_t n) {
  static std::map<std::size_t, FragmentCluster> cached;
  auto found = cached.find(n);
  if (found == cached.end()) {
    FragmentCluster cluster(bench::windows(n));
    cluster.do_clustering_using_kestrune(radius);
    found = cached.emplace(n, std::move(cluster)).first;
  }
  return found->second;
}

void select(benchmark::State& state, TemplateSelection selection) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const ClusteringSettings chosen = settings(selection);
  for (auto _ : state) {
    state.PauseTiming();
    FragmentCluster cluster = clustered(n);
    state.ResumeTiming();
    cluster.select_templates(chosen);
    benchmark::DoNotOptimize(cluster.get_selected_templates_id().data());
  }
}

void BM_SelectionBySize(benchmark::State& state) { select(state, TemplateSelection::clusters); }
void BM_SelectionByConsensus(benchmark::State& state) { select(state, TemplateSelection::consensus); }

void BM_Clustering(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bench::PoseMap& windows = bench::windows(n);
  for (auto _ : state) {
    state.PauseTiming();
    FragmentCluster cluster(windows);
    state.ResumeTiming();
    cluster.do_clustering_using_kestrune(radius);
    benchmark::DoNotOptimize(cluster.clusters_info().size());
  }
}

}  // namespace

BENCHMARK(BM_SelectionBySize)->Arg(629)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectionByConsensus)->Arg(629)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Clustering)->Arg(629)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
