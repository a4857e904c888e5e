#include "kernels/NeighbourLists.hh"

#include <algorithm>
#include <queue>
#include <tuple>
#include <utility>

NeighbourLists::NeighbourLists(std::size_t nb_structures) : lower_(nb_structures), nb_lower_(nb_structures, 0) {}

void NeighbourLists::set_lower(std::size_t j, std::vector<int> lower) { lower_[j] = std::move(lower); }

void NeighbourLists::complete() {
  const std::size_t n = size();
  std::vector<std::size_t> nb_upper(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    nb_lower_[j] = lower_[j].size();
    for (const int i : lower_[j]) ++nb_upper[static_cast<std::size_t>(i)];
  }
  begin_.assign(n + 1, 0);
  for (std::size_t s = 0; s < n; ++s) begin_[s + 1] = begin_[s] + nb_lower_[s] + nb_upper[s];

  neighbours_.resize(begin_[n]);
  // Next free place among the neighbours above each structure; rows are
  // visited in ascending order, so those lists come out ascending too.
  std::vector<std::size_t> next_upper(n);
  for (std::size_t s = 0; s < n; ++s) {
    std::copy(lower_[s].begin(), lower_[s].end(), neighbours_.begin() + static_cast<std::ptrdiff_t>(begin_[s]));
    next_upper[s] = begin_[s] + nb_lower_[s];
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (const int i : lower_[j]) neighbours_[next_upper[static_cast<std::size_t>(i)]++] = static_cast<int>(j);
    std::vector<int>().swap(lower_[j]);
  }
  std::vector<std::vector<int>>().swap(lower_);
}

namespace {

// The state of the remaining structures during extraction.
class Remaining {
public:
  explicit Remaining(const NeighbourLists& neighbours)
      : neighbours_(neighbours),
        removed_(neighbours.size(), false),
        degree_(neighbours.size()),
        lower_end_(neighbours.size()),
        upper_end_(neighbours.size()) {
    for (std::size_t s = 0; s < neighbours.size(); ++s) {
      degree_[s] = neighbours.of(s).size();
      lower_end_[s] = neighbours.nb_lower(s);
      upper_end_[s] = neighbours.of(s).size();
    }
  }

  bool removed(std::size_t s) const { return removed_[s]; }
  std::size_t degree(std::size_t s) const { return degree_[s]; }

  // T(s) of a structure with at least one remaining neighbour.
  std::pair<int, int> last_pair(std::size_t s) {
    const std::span<const int> list = neighbours_.of(s);
    const std::size_t lower = neighbours_.nb_lower(s);
    std::size_t& upper_end = upper_end_[s];
    while (upper_end > lower && removed_[static_cast<std::size_t>(list[upper_end - 1])]) --upper_end;
    if (upper_end > lower) return {static_cast<int>(s), list[upper_end - 1]};
    std::size_t& lower_end = lower_end_[s];
    while (removed_[static_cast<std::size_t>(list[lower_end - 1])]) --lower_end;
    return {list[lower_end - 1], static_cast<int>(s)};
  }

  // The centre and its remaining neighbours, ascending, taken out.
  std::vector<int> take_cluster(std::size_t centre) {
    std::vector<int> members{static_cast<int>(centre)};
    members.reserve(degree_[centre] + 1);
    for (const int m : neighbours_.of(centre))
      if (!removed_[static_cast<std::size_t>(m)]) members.push_back(m);
    for (const int m : members) removed_[static_cast<std::size_t>(m)] = true;
    for (const int m : members)
      for (const int y : neighbours_.of(static_cast<std::size_t>(m)))
        if (!removed_[static_cast<std::size_t>(y)]) --degree_[static_cast<std::size_t>(y)];
    return members;
  }

private:
  const NeighbourLists& neighbours_;
  std::vector<bool> removed_;
  std::vector<std::size_t> degree_;
  // One past the largest neighbour below / above s that may still remain.
  std::vector<std::size_t> lower_end_;
  std::vector<std::size_t> upper_end_;
};

// A candidate as it stood when entered: most neighbours first, then the
// smallest last pair, then the smaller structure.
struct Entry {
  std::size_t degree;
  std::pair<int, int> last_pair;
  int structure;

  bool operator<(const Entry& other) const {
    // The heap's top is its largest element: the best candidate.
    return std::tie(degree, other.last_pair, other.structure) < std::tie(other.degree, last_pair, structure);
  }
};

}  // namespace

std::vector<std::vector<int>> extract_clusters(const NeighbourLists& neighbours) {
  const std::size_t n = neighbours.size();
  Remaining remaining(neighbours);
  std::priority_queue<Entry> candidates;
  for (std::size_t s = 0; s < n; ++s)
    if (remaining.degree(s) > 0) candidates.push({remaining.degree(s), remaining.last_pair(s), static_cast<int>(s)});

  std::vector<std::vector<int>> clusters;
  while (!candidates.empty()) {
    const Entry top = candidates.top();
    candidates.pop();
    const auto s = static_cast<std::size_t>(top.structure);
    if (remaining.removed(s) || remaining.degree(s) == 0) continue;
    if (top.degree != remaining.degree(s)) {
      candidates.push({remaining.degree(s), remaining.last_pair(s), top.structure});
      continue;
    }
    clusters.push_back(remaining.take_cluster(s));
  }
  for (std::size_t s = 0; s < n; ++s)
    if (!remaining.removed(s)) clusters.push_back({static_cast<int>(s)});
  return clusters;
}
