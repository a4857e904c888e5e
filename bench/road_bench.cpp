// What the command-line road pays to hold its models and cut their windows:
// reading every model of a real ensemble into poses, the heap those poses
// hold, and every window of every model, cut as the road with cut windows
// cuts them and gathered from the CA atoms as the road gathers them. Poses carry their secondary structure only once
// asked for it, so none of these figures may grow with it.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/chemical/ChemicalManager.hh"
#include "core/io/pdb/pdb_writer.hh"
#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "road/CaTable.hh"

namespace {

constexpr const char* set = "ctf_decoys_629";
constexpr std::size_t window_length = 17;

std::vector<std::string> model_files() {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(VARDELIN_SHARED_DATA) / set / "models"))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<core::pose::Pose> read_models(const std::vector<std::string>& files) {
  std::vector<core::pose::Pose> models(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) core::io::pdb::pose_from_pdb(models[k], files[k]);
  return models;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_ReadModels(benchmark::State& state) {
  const auto files = model_files();
  std::size_t held = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    auto models = read_models(files);
    held = heap_in_use() - before;
    benchmark::DoNotOptimize(models);
  }
  state.counters["models"] = static_cast<double>(files.size());
  state.counters["held_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
}

// The checks a model passes at load before it takes part in a run (every
// residue's CA atom, every value within the PDB columns of the templates).
void BM_CheckModels(benchmark::State& state) {
  const auto models = read_models(model_files());
  for (auto _ : state) {
    for (const auto& model : models) {
      for (std::size_t i = 1; i <= model.total_residue(); ++i) benchmark::DoNotOptimize(model.residue(i).has("CA"));
      core::io::pdb::check_writable(model);
    }
  }
  state.counters["models"] = static_cast<double>(models.size());
}

// Every window of every model, cut through the platform with the full-atom
// set as the road with cut windows cuts them; each window is dropped before
// the next.
void BM_CutAllWindows(benchmark::State& state) {
  const auto models = read_models(model_files());
  const auto& residue_set = *core::chemical::ChemicalManager::get_instance()->residue_type_set("fa_standard");
  std::size_t windows = 0;
  for (auto _ : state) {
    windows = 0;
    for (const auto& model : models) {
      for (std::size_t start = 1; start + window_length - 1 <= model.total_residue(); ++start) {
        utility::vector1<std::size_t> indices;
        for (std::size_t i = start; i < start + window_length; ++i) indices.push_back(i);
        core::pose::Pose window;
        core::io::pdb::pose_from_pose(window, model, residue_set, indices);
        benchmark::DoNotOptimize(window);
        ++windows;
      }
    }
  }
  state.counters["windows"] = static_cast<double>(windows);
}

// Every window of every model as the road gathers them: the models' CA
// atoms read into a table once, then each position's windows, centred,
// taken from it.
void BM_GatherAllWindows(benchmark::State& state) {
  const auto models = read_models(model_files());
  std::map<std::string, core::pose::Pose> by_name;
  for (std::size_t k = 0; k < models.size(); ++k) by_name.emplace(std::to_string(100000 + k), models[k]);
  std::vector<const std::string*> names;
  for (const auto& entry : by_name) names.push_back(&entry.first);
  std::size_t windows = 0;
  for (auto _ : state) {
    const CaTable table(by_name);
    windows = 0;
    for (std::size_t start = 1; start + window_length - 1 <= models.front().total_residue(); ++start) {
      benchmark::DoNotOptimize(table.windows(names, start, start + window_length - 1));
      windows += names.size();
    }
  }
  state.counters["windows"] = static_cast<double>(windows);
}

}  // namespace

BENCHMARK(BM_ReadModels)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CheckModels)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CutAllWindows)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_GatherAllWindows)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK_MAIN();
