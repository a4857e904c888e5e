#pragma once

#include <cstddef>
#include <span>
#include <vector>

// For every structure 0 to n-1 of a distance matrix, the structures within
// the clustering distance of it, in ascending order. Filled row by row (the
// neighbours below each structure, as the rows of the interval table hold
// them), then completed with the mirrored neighbours above. Memory grows with
// the number of neighbour pairs only.
class NeighbourLists {
public:
  NeighbourLists() = default;
  explicit NeighbourLists(std::size_t nb_structures);

  // The neighbours i < j of structure j, ascending. Rows may be set from
  // different threads at once, each row once, before complete().
  void set_lower(std::size_t j, std::vector<int> lower);
  // Adds the neighbours above every structure; the lists are read-only after.
  void complete();

  std::size_t size() const { return nb_lower_.size(); }
  // All neighbours of s, ascending: first those below s, then those above.
  std::span<const int> of(std::size_t s) const {
    return {neighbours_.data() + begin_[s], neighbours_.data() + begin_[s + 1]};
  }
  std::size_t nb_lower(std::size_t s) const { return nb_lower_[s]; }

private:
  std::vector<std::vector<int>> lower_;
  std::vector<std::size_t> nb_lower_;
  // The lists one after another; the list of s is [begin_[s], begin_[s + 1]).
  std::vector<std::size_t> begin_;
  std::vector<int> neighbours_;
};

// The clusters that DistMatrix::get_biggest_cluster yields when it is asked
// again and again for the biggest cluster among the structures not yet
// clustered (in ascending order, all of them at first), each cluster's
// members being taken out before the next call: the same clusters in the
// same order, each with its centre first and its members in ascending order.
//
// That scan picks, among the structures x with most remaining neighbours, the
// one whose list reached its final size first in the scan of pairs (p, q):
// the last pair involving x, T(x) = (x, largest neighbour above x) or, with
// no neighbour above, (largest neighbour below x, x); the smallest T(x) wins,
// and of the two structures of one pair the smaller. Degrees only fall as
// members leave, and a structure's T changes only when its degree falls, so
// a heap with entries checked against the current degree when they come to
// the top finds each winner; the pointers to the largest remaining neighbours
// only move down. Once no two remaining structures are neighbours, the rest
// follow as clusters of one in ascending order. Cost: O((n + neighbour pairs)
// log n) at most.
std::vector<std::vector<int>> extract_clusters(const NeighbourLists& neighbours);
