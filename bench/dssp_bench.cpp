// The secondary-structure assignment of one 136-residue model (predicted,
// mostly strands and helices), as a pose asks for it the first time, and the
// hydrogen-bond matrix and strand pairing as callers of the pairing ask for
// them.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/io/pdb/pose_io.hh"
#include "core/pose/Pose.hh"
#include "core/scoring/dssp/Dssp.hh"
#include "core/scoring/dssp/StrandPairing.hh"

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

}  // namespace

BENCHMARK(BM_AssignSecondaryStructure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSecstructOfAFreshModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HBondMatrixAndStrandPairing)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
