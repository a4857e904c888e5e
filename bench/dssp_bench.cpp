// The secondary-structure assignment of one 136-residue model (predicted,
// mostly strands and helices), as a pose asks for it the first time, and the
// hydrogen-bond matrix and strand pairing as callers of the pairing ask for
// them. Then the assignment of structures of 4,500 to 18,000 residues (copies
// of the model packed side by side, a chain each) with its time and the peak
// of the heap it takes, both per residue: flat when memory and time grow with
// the residue count.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/scoring/dssp/Dssp.hh"
#include "core/scoring/dssp/StrandPairing.hh"

namespace {

// The heap in use and its peak, counted by the replaced operator new and
// delete below.
std::atomic<std::size_t> heap_bytes{0};
std::atomic<std::size_t> heap_peak{0};

void count_allocation(void* block) {
  const std::size_t now = heap_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The replacements hand out and take back blocks of malloc, which the
// compiler cannot tell from a mismatched free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* block = std::malloc(std::max<std::size_t>(size, 1));
  if (block == nullptr) throw std::bad_alloc();
  count_allocation(block);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heap_bytes.fetch_sub(malloc_usable_size(block));
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
#pragma GCC diagnostic pop

namespace {

// The model's file: the tests' copy of its unpacked set in the build tree,
// or else the file alone unpacked from the set's archive beside it.
std::filesystem::path model_file() {
  const std::string member = "dsbe_af2_1136/models/1LU4A_001.pdb";
  const std::filesystem::path unpacked = std::filesystem::path(VARDELIN_UNPACKED_DATA);
  if (std::filesystem::exists(unpacked / member)) return unpacked / member;
  const std::filesystem::path folder = unpacked / "bench";
  if (!std::filesystem::exists(folder / member)) {
    std::filesystem::create_directories(folder);
    const std::string command = "tar -xJf '" +
                                (std::filesystem::path(VARDELIN_SHARED_DATA) / "dsbe_af2_1136.tar.xz").string() +
                                "' -C '" + folder.string() + "' " + member;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot unpack " + member);
  }
  return folder / member;
}

const core::pose::Pose& model() {
  static const core::pose::Pose pose = [] {
    core::pose::Pose read;
    core::io::pdb::pose_from_pdb(read, model_file().string());
    return read;
  }();
  return pose;
}

void BM_AssignSecondaryStructure(benchmark::State& state) {
  const auto& pose = model();
  for (auto _ : state) {
    core::scoring::dssp::Dssp assignment(pose);
    benchmark::DoNotOptimize(assignment.letters().data());
  }
  state.counters["residues"] = static_cast<double>(pose.total_residue());
}

// What a freshly read model pays the first time it is asked for its letters.
void BM_FirstSecstructOfAFreshModel(benchmark::State& state) {
  const auto& pose = model();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::vector<core::conformation::Atom>> atoms;
    for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
      const auto residue_atoms = pose.residue(i).atoms();
      atoms.emplace_back(residue_atoms.begin(), residue_atoms.end());
    }
    const auto store = core::conformation::shared_atom_store(std::move(atoms), pose.sequence());
    core::pose::Pose fresh;
    for (std::size_t i = 1; i <= pose.total_residue(); ++i)
      fresh.append_residue(pose.residue(i).with_atoms(store[i - 1]));
    state.ResumeTiming();
    benchmark::DoNotOptimize(fresh.secstruct());
  }
}

void BM_HBondMatrixAndStrandPairing(benchmark::State& state) {
  const auto& pose = model();
  for (auto _ : state) {
    utility::Array2D<float> matrix;
    core::scoring::dssp::fill_hbond_bb_pair_score_dssp(pose, matrix);
    utility::vector1<core::scoring::dssp::Pairing> pairs;
    core::scoring::dssp::StrandPairingSet(matrix, -0.5f, pose).get_beta_pairs(pairs);
    benchmark::DoNotOptimize(pairs);
  }
}

// Copies of the model on a cubic lattice 40 Å apart, a chain each, cut to
// the given number of residues: neighbouring copies touch, as the domains of
// one large structure do.
core::pose::Pose packed_copies(std::size_t residues) {
  const auto& one = model();
  const std::size_t copies = (residues + one.total_residue() - 1) / one.total_residue();
  std::size_t side = 1;
  while (side * side * side < copies) ++side;
  core::pose::Pose all;
  all.reserve(residues);
  for (std::size_t c = 0; all.total_residue() < residues; ++c) {
    const double spacing = 40.0;
    const numeric::xyzVector shift(spacing * static_cast<double>(c % side),
                                   spacing * static_cast<double>(c / side % side),
                                   spacing * static_cast<double>(c / side / side));
    for (std::size_t i = 1; i <= one.total_residue() && all.total_residue() < residues; ++i) {
      const auto& residue = one.residue(i);
      std::vector<core::conformation::Atom> atoms(residue.atoms().begin(), residue.atoms().end());
      for (auto& atom : atoms) atom.xyz(atom.xyz() + shift);
      all.append_residue({residue.name3(), residue.name1(), true, std::move(atoms), residue.pdb_label()}, i == 1);
    }
  }
  return all;
}

void BM_AssignLargeStructure(benchmark::State& state) {
  const auto residues = static_cast<std::size_t>(state.range(0));
  const core::pose::Pose pose = packed_copies(residues);
  const std::size_t before = heap_bytes.load();
  heap_peak.store(before);
  {
    core::scoring::dssp::Dssp assignment(pose);
    benchmark::DoNotOptimize(assignment.letters().data());
  }
  const double peak = static_cast<double>(heap_peak.load() - before);
  for (auto _ : state) {
    core::scoring::dssp::Dssp assignment(pose);
    benchmark::DoNotOptimize(assignment.letters().data());
  }
  state.counters["peak_heap_MB"] = peak / 1e6;
  state.counters["peak_bytes_per_residue"] = peak / static_cast<double>(residues);
  state.counters["time_per_residue"] = benchmark::Counter(
      static_cast<double>(residues), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_AssignLargeStructure)->Arg(4500)->Arg(9000)->Arg(18000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignSecondaryStructure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSecstructOfAFreshModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HBondMatrixAndStrandPairing)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
