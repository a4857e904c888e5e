/*
 * Compares windows pairwise and returns the result as neighbour lists with offsets, as clusters or
 * as a full matrix. The kernels are asked for a pair with the lower index first, or for a whole
 * row, and the mirrored half of the lists' distances and of the matrix is copied rather than
 * computed. Lists and clusters both start from the neighbour search, with distances worked out
 * afterwards for the listed pairs or members alone.
 */
#include "PairDistances.hh"

#include <algorithm>
#include <bit>
#include <span>

#include "kernels/NeighbourLists.hh"
#include "kernels/RowRmsd.hh"
#include "kernels/WithinRadius.hh"

namespace python_module {

namespace {

// The relation of all windows, the kernel's rows filled longest first as the road fills them.
NeighbourLists neighbour_lists(const WithinRadius& within, const Threads& threads) {
  const std::size_t n = within.size();
  NeighbourLists neighbours(n);
  if (n == 0) return neighbours;
  // Item 0 takes row n - 1 and the last item row 1; row 0 has nothing below it. The early return
  // above keeps n - 1 from wrapping at zero.
  threads.for_each(n - 1, [&](std::size_t item) {
    const std::size_t j = n - 1 - item;
    neighbours.set_lower(j, within.row(j));
  });
  neighbours.complete(threads.loop());
  return neighbours;
}

// The number of neighbours of s, in either form of the lists.
std::size_t neighbour_count(const NeighbourLists& neighbours, std::size_t s) {
  if (!neighbours.as_bits()) return neighbours.list(s).size();
  const std::uint64_t* row = neighbours.row(s);
  std::size_t count = 0;
  for (std::size_t w = 0; w < neighbours.words_per_row(); ++w) count += static_cast<std::size_t>(std::popcount(row[w]));
  return count;
}

// Writes the neighbours of s, ascending, to out: a list copied, or the set
// bits of a row of bits scanned a word at a time.
void copy_neighbours(const NeighbourLists& neighbours, std::size_t s, std::int32_t* out) {
  if (!neighbours.as_bits()) {
    const std::span<const int> list = neighbours.list(s);
    std::copy(list.begin(), list.end(), out);
    return;
  }
  const std::uint64_t* row = neighbours.row(s);
  for (std::size_t w = 0; w < neighbours.words_per_row(); ++w) {
    // Each step clears the lowest set bit, so the loop runs once for each neighbour: word 1 with
    // bits 0 and 5 set gives 64 and 69.
    for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1)
      *out++ = static_cast<std::int32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(bits)));
  }
}

// The kernel is asked with the smaller index first, and not at all for a window against itself.
float distance(const WithinRadius& within, std::size_t a, std::size_t b) {
  return a == b ? 0.0f : within.distance(std::min(a, b), std::max(a, b));
}

// The distances of the listed pairs, each pair computed once: the pairs below
// each structure, then those above it copied from the rows that hold them
// below.
std::vector<float> listed_distances(const WithinRadius& within, const PairLists& lists, const Threads& threads) {
  const std::size_t n = within.size();
  const auto row = [&](std::size_t s) {
    return std::span<const std::int32_t>(lists.indices)
        .subspan(static_cast<std::size_t>(lists.indptr[s]),
                 static_cast<std::size_t>(lists.indptr[s + 1] - lists.indptr[s]));
  };
  // Where each row's neighbours above it begin.
  std::vector<std::size_t> nb_lower(n);
  threads.for_each(n, [&](std::size_t s) {
    const auto neighbours = row(s);
    // Row 4 with neighbours 1, 3 and 7 gets 2. The binary search needs rows in ascending order.
    nb_lower[s] = static_cast<std::size_t>(
        std::lower_bound(neighbours.begin(), neighbours.end(), static_cast<std::int32_t>(s)) - neighbours.begin());
  });
  std::vector<float> distances(lists.indices.size());
  threads.for_each(n, [&](std::size_t s) {
    float* out = distances.data() + lists.indptr[s];
    const auto neighbours = row(s);
    for (std::size_t k = 0; k < nb_lower[s]; ++k) out[k] = within.distance(static_cast<std::size_t>(neighbours[k]), s);
  });
  // A separate pass, since it reads what the pass above wrote in other rows; it must not start
  // before those are finished.
  threads.for_each(n, [&](std::size_t s) {
    float* out = distances.data() + lists.indptr[s];
    const auto neighbours = row(s);
    for (std::size_t k = nb_lower[s]; k < neighbours.size(); ++k) {
      const auto above = static_cast<std::size_t>(neighbours[k]);
      const auto lower = row(above).first(nb_lower[above]);
      // For s = 2 and above = 6 with 0, 2 and 5 below it, place is 1, so the value is the second
      // of row 6. This relies on a symmetric relation: s must be listed in its neighbour's row.
      const auto place = std::lower_bound(lower.begin(), lower.end(), static_cast<std::int32_t>(s)) - lower.begin();
      out[k] = distances[static_cast<std::size_t>(lists.indptr[above] + place)];
    }
  });
  return distances;
}

}  // namespace

PairLists within_radius(const Windows& windows, float radius, bool distances, const Threads& threads) {
  const WithinRadius within(windows.structures(), windows.nb_atoms, radius);
  const NeighbourLists neighbours = neighbour_lists(within, threads);
  const std::size_t n = windows.nb_structures;
  PairLists lists;
  lists.indptr.assign(n + 1, 0);
  // Running totals: counts 2, 0 and 3 give offsets 0, 2, 2 and 5. They must stand before the
  // copying, since they size indices and tell each task where its row goes.
  for (std::size_t s = 0; s < n; ++s)
    lists.indptr[s + 1] = lists.indptr[s] + static_cast<std::int64_t>(neighbour_count(neighbours, s));
  lists.indices.resize(static_cast<std::size_t>(lists.indptr[n]));
  threads.for_each(n, [&](std::size_t s) { copy_neighbours(neighbours, s, lists.indices.data() + lists.indptr[s]); });
  if (distances) lists.distances = listed_distances(within, lists, threads);
  return lists;
}

std::vector<Cluster> cluster(const Windows& windows, float radius, const Threads& threads) {
  if (windows.nb_structures == 0) return {};
  const WithinRadius within(windows.structures(), windows.nb_atoms, radius);
  const std::vector<std::vector<int>> members = extract_clusters(neighbour_lists(within, threads));
  std::vector<Cluster> clusters(members.size());
  threads.for_each(members.size(), [&](std::size_t c) {
    // The first member serves as the centre; its own distance comes out as 0, and distances keep
    // the order of members.
    const auto centre = static_cast<std::size_t>(members[c].front());
    clusters[c].members.assign(members[c].begin(), members[c].end());
    for (const int member : members[c])
      clusters[c].distances.push_back(distance(within, centre, static_cast<std::size_t>(member)));
  });
  return clusters;
}

std::vector<float> rmsd_matrix(const Windows& windows, const Threads& threads) {
  const std::size_t n = windows.nb_structures;
  std::vector<float> matrix(n * n, 0.0f);
  if (n < 2) return matrix;
  const RowRmsd rows(windows.structures(), windows.nb_atoms);
  // Row j fills its cells left of the diagonal and their mirror images: with n = 4, the pair j =
  // 3, i = 1 goes to cells 13 and 7. No two rows share a cell, and the diagonal keeps its initial
  // 0.
  threads.for_each(n - 1, [&](std::size_t item) {
    const std::size_t j = n - 1 - item;
    std::vector<double> row(rows.buffer_size());
    rows.row(j, row.data());
    for (std::size_t i = 0; i < j; ++i) matrix[i * n + j] = matrix[j * n + i] = static_cast<float>(row[i]);
  });
  return matrix;
}

}  // namespace python_module
