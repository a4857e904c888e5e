// DistMatrix's dumps: interval text, comma-separated triangle, neighbour
// lists, ".data" snapshot files, and the option lookup.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include "engine/DistMatrix.hh"

namespace {

// Numbers the snapshot files of the whole process: 0.data, 1.data, ...
int snapshot_counter = 0;

// The snapshot value of a pair: 1 open, -1 exact, 0 decided by bounds.
int snapshot_value(const DistRange& range) {
  // Being open is tested first, so the exactness test only separates pairs that are already
  // settled.
  if (!range._decided) return 1;
  return range.is_exact() ? -1 : 0;
}

}  // namespace

void DistMatrix::txt_dump() {
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    for (size_t j = i + 1; j < _nb_PDBs; ++j) {
      const DistRange& range = get(i, j);
      std::printf("%u %u %.2f %.2f\n", static_cast<unsigned>(i), static_cast<unsigned>(j), range._mini, range._maxi);
    }
  }
}

// Writes a header of indices, then one row per structure with blank cells below the diagonal. Row
// 1 of 3 with an exact distance reads "1, ,0.0,2.50"; an inexact pair puts both bounds in one
// cell, separated by a space.
void DistMatrix::csv_dump() {
  std::putchar(' ');
  for (size_t i = 0; i < _nb_PDBs; ++i) std::printf(",%u", static_cast<unsigned>(i));
  std::putchar('\n');
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    std::printf("%u,", static_cast<unsigned>(i));
    for (size_t j = 0; j < i; ++j) std::printf(" ,");
    std::printf("0.0");
    for (size_t j = i + 1; j < _nb_PDBs; ++j) {
      const DistRange& range = get(i, j);
      if (range.is_exact())
        std::printf(",%.2f", range._mini);
      else
        std::printf(",%.2f %.2f", range._mini, range._maxi);
    }
    std::putchar('\n');
  }
}

// Lists j only when the upper bound is within the clustering distance, so a pair whose interval
// straddles that distance is left out even though it may prove to be a neighbour.
void DistMatrix::dump_neighbors() {
  const size_t n = _all_indices.size();
  for (size_t i = 0; i < n; ++i) {
    std::vector<size_t> neighbours;
    for (size_t j = 0; j < n; ++j)
      if (get(i, j)._maxi <= _clustering_distance) neighbours.push_back(j);
    std::cout << i << ':' << neighbours.size() << ' ';
    for (const size_t j : neighbours) std::cout << j << '(' << get(i, j)._maxi << ") ";
    std::cout << '\n';
  }
  std::cout.flush();
}

void DistMatrix::output_snapshot() {
  const std::string name = std::to_string(snapshot_counter) + ".data";
  // Advanced before the file is opened, so a failed open skips its number and the next snapshot
  // gets a fresh name.
  ++snapshot_counter;
  FILE* out = std::fopen(name.c_str(), "w");
  if (out == nullptr) return;
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    for (size_t j = 0; j < _nb_PDBs; ++j) {
      if (j > 0) std::fputc(' ', out);
      std::fprintf(out, "%d", snapshot_value(get(i, j)));
    }
    std::fputc('\n', out);
  }
  std::fclose(out);
}

void DistMatrix::output_avg_RMSD_to_all() {
  std::vector<std::pair<double, size_t>> sums(_nb_PDBs);
  // Each sum carries its structure's index, which would otherwise be lost in the sort.
  for (size_t i = 0; i < _nb_PDBs; ++i) sums[i] = {0.0, i};
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    for (size_t j = i + 1; j < _nb_PDBs; ++j) {
      // An open interval counts by the bound on its side of the clustering
      // distance: its lower bound when above it, else its upper bound.
      const DistRange& range = get(i, j);
      // With a clustering distance of 2, the interval [3, 5] counts as 3 and [1, 2.5] as 2.5.
      const float value = range.is_exact() || range._mini > _clustering_distance ? range._mini : range._maxi;
      sums[i].first += value;
      sums[j].first += value;
    }
  }
  std::stable_sort(sums.begin(), sums.end(), has_lower_avg_RMSD);
  // Each structure has n - 1 partners, and each pair was added to both of its ends, so n - 1 is
  // the divisor.
  for (const auto& [sum, i] : sums) std::cout << i << ' ' << sum / static_cast<double>(_nb_PDBs - 1) << '\n';
  std::cout.flush();
}

// The draws are independent: a pair may come up twice, and both indices may be equal. Distances go
// to standard error and are not stored here.
void DistMatrix::sample_and_output(int count) {
  for (int k = 0; k < count; ++k) {
    const size_t a = rand_between(0, _nb_PDBs);
    const size_t b = rand_between(0, _nb_PDBs);
    std::cerr << ca_rmsd(a, b) << '\n';
  }
}

// Returns the argument after the first match, whatever it looks like, even another option. An
// absent name and a name in last place both give an empty string.
std::string get_option(int argc, char** argv, std::string name) {
  for (int k = 0; k < argc; ++k)
    if (name == argv[k]) return k + 1 < argc ? std::string(argv[k + 1]) : std::string();
  return std::string();
}

std::string get_option(int argc, char** argv, std::string name, std::string other_name) {
  std::string value = get_option(argc, argv, std::move(name));
  // The second name is tried whenever the first yields an empty value, which includes the first
  // name being given last on the command line.
  return value.empty() ? get_option(argc, argv, std::move(other_name)) : value;
}

// Tells a flag that is present without a value from one that is absent, which get_option cannot.
bool contains(int argc, char** argv, std::string name) {
  for (int k = 0; k < argc; ++k)
    if (name == argv[k]) return true;
  return false;
}

bool contains(int argc, char** argv, std::string name, std::string other_name) {
  return contains(argc, argv, std::move(name)) || contains(argc, argv, std::move(other_name));
}
