// How much the exact engine saves: for real ensembles of several hundred
// models at typical clustering distances, the share of the n(n-1)/2 pairs that
// smart_init measures and its time against brute_init.
//
// The engine's first reference pick and first reference comparison are
// process-wide one-offs, so every smart_init runs in a fresh child process
// that sends its figures back through a pipe. smart_init runs on one thread
// with the switch to direct deciding allowed; "measured" counts every RMSD it
// computes, superpositions included.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/DistMatrix.hh"

namespace {

using CoordinateMap = std::map<std::string, std::vector<float>>;
using Clock = std::chrono::steady_clock;

std::vector<std::array<float, 3>> read_ca(const std::filesystem::path& pdb) {
  std::ifstream in(pdb);
  std::vector<std::array<float, 3>> atoms;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ENDMDL", 0) == 0) break;
    if (line.rfind("ATOM", 0) != 0 || line.size() < 54 || line.substr(12, 4) != " CA ") continue;
    atoms.push_back({std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)), std::stof(line.substr(46, 8))});
  }
  return atoms;
}

// length CA atoms from first (0-based; length 0 for the whole chain) of every
// model of a shared data set, centred.
CoordinateMap windows(const std::string& set, size_t first, size_t length) {
  CoordinateMap out;
  const auto folder = std::filesystem::path(VARDELIN_SHARED_DATA) / set / "models";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdb") continue;
    const auto ca = read_ca(entry.path());
    const size_t count = length == 0 ? ca.size() : length;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (size_t k = first; k < first + count; ++k)
      for (int c = 0; c < 3; ++c) sum[c] += ca[k][c];
    std::vector<float>& xyz = out[entry.path().filename().string()];
    for (size_t k = first; k < first + count; ++k)
      for (int c = 0; c < 3; ++c) xyz.push_back(ca[k][c] - sum[c] / static_cast<float>(count));
  }
  return out;
}

struct Figures {
  double seconds = 0.0;
  long rmsds = 0;
  int references = 0;
  int exit_status = 0;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// smart_init in a child with the given strategy and the switch to direct
// deciding allowed; the child's own messages go to /dev/null.
Figures smart_init_in_child(const CoordinateMap& coordinates, float distance, int strategy) {
  int channel[2];
  if (pipe(channel) != 0) std::exit(2);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(2);
    Single::instance().strategy = strategy;
    Single::instance().auto_switch_to_brute = true;
    DistMatrix matrix(coordinates, distance);
    const auto start = Clock::now();
    matrix.smart_init();
    Figures figures{seconds_since(start), matrix._nb_superpositions, matrix._nb_refs_used, 0};
    if (write(channel[1], &figures, sizeof figures) != sizeof figures) _exit(2);
    _exit(0);
  }
  close(channel[1]);
  Figures figures;
  const bool received = read(channel[0], &figures, sizeof figures) == sizeof figures;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!received) figures = Figures{};
  figures.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

// The fastest of three runs, in wall-clock seconds and in process CPU seconds
// (which add up the time of every thread brute_init works on).
std::pair<double, double> brute_init_seconds(const CoordinateMap& coordinates, float distance) {
  std::pair<double, double> best{1e30, 1e30};
  for (int run = 0; run < 3; ++run) {
    DistMatrix matrix(coordinates, distance);
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    matrix.brute_init();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    best = {std::min(best.first, seconds_since(start)), std::min(best.second, cpu)};
  }
  return best;
}

struct Ensemble {
  const char* what;
  CoordinateMap coordinates;
  std::vector<float> distances;
};

}  // namespace

int main() {
  const std::vector<Ensemble> ensembles = {
      {"ubq_nmr_398, 17-residue windows at 23 (helix)", windows("ubq_nmr_398", 22, 17), {0.5f, 1.0f, 2.0f}},
      {"ubq_nmr_398, 17-residue windows at 50", windows("ubq_nmr_398", 49, 17), {0.5f, 1.0f, 2.0f}},
      {"ctf_decoys_629, 17-residue windows at 31", windows("ctf_decoys_629", 30, 17), {1.0f, 2.0f, 3.0f}},
      {"ubq_nmr_398, whole models", windows("ubq_nmr_398", 0, 0), {1.0f, 2.0f, 4.0f}},
  };
  const std::pair<int, const char*> strategies[] = {{0, "maxdiff"}, {3, "seq"}};

  std::printf("%-46s %6s %6s %8s %10s %9s %5s %10s %8s %8s\n", "ensemble", "n", "radius", "strategy", "pairs",
              "measured", "refs", "smart s", "brute s", "cpu s");
  for (const Ensemble& ensemble : ensembles) {
    const size_t n = ensemble.coordinates.size();
    const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2.0;
    for (float distance : ensemble.distances) {
      const auto [brute, brute_cpu] = brute_init_seconds(ensemble.coordinates, distance);
      for (const auto& [strategy, name] : strategies) {
        const Figures smart = smart_init_in_child(ensemble.coordinates, distance, strategy);
        if (smart.exit_status != 0) {
          std::printf("%-46s %6zu %6.2f %8s  smart_init ended with status %d\n", ensemble.what, n, distance, name,
                      smart.exit_status);
          continue;
        }
        std::printf("%-46s %6zu %6.2f %8s %10.0f %8.1f%% %5d %10.4f %8.4f %8.4f\n", ensemble.what, n, distance, name,
                    pairs, 100.0 * static_cast<double>(smart.rmsds) / pairs, smart.references, smart.seconds, brute,
                    brute_cpu);
      }
    }
  }
  return 0;
}
