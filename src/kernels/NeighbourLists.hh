#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

// For every structure 0 to n-1 of a distance matrix, the structures within
// the clustering distance of it, in ascending order. Filled row by row (the
// neighbours below each structure, as the rows of the interval table hold
// them), then completed with the mirrored neighbours above.
//
// Memory grows with the number of neighbour pairs and never much past one bit
// per ordered pair: the completed relation is kept in the smaller of two
// forms, ascending lists (4 bytes per neighbour, so 8 per pair) or a table of
// n rows of n bits; rows waiting for completion are each kept in the smaller
// of a list and a row of bits. Lists are the smaller form while fewer than
// one pair in 32 are neighbours.
class NeighbourLists {
public:
  // The neighbours of one structure, ascending, in either form.
  class Range {
  public:
    class iterator {
    public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = int;
      using difference_type = std::ptrdiff_t;
      using pointer = const int*;
      using reference = int;

      iterator() = default;
      int operator*() const { return list_ != nullptr ? list_[position_] : static_cast<int>(position_); }
      iterator& operator++();
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return position_ == other.position_; }

    private:
      friend class Range;
      iterator(const int* list, const std::uint64_t* bits, std::size_t position, std::size_t end)
          : list_(list), bits_(bits), position_(position), end_(end) {}
      // Moves to the first neighbour at or after position_ (bit form).
      void settle();

      const int* list_ = nullptr;
      const std::uint64_t* bits_ = nullptr;
      // The index into list_, or the structure number of the bit form.
      std::size_t position_ = 0;
      std::size_t end_ = 0;
    };

    static Range of_list(std::span<const int> list) { return Range(list.data(), nullptr, list.size()); }
    static Range of_bits(const std::uint64_t* row, std::size_t n) { return Range(nullptr, row, n); }

    iterator begin() const;
    iterator end() const { return {list_, bits_, end_, end_}; }
    bool empty() const { return begin() == end(); }

  private:
    Range(const int* list, const std::uint64_t* bits, std::size_t end) : list_(list), bits_(bits), end_(end) {}

    const int* list_;
    const std::uint64_t* bits_;
    std::size_t end_;
  };

  // Runs body(item) for every item from 0 to count - 1, on one thread or
  // on several at once.
  using Loop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

  NeighbourLists() = default;
  explicit NeighbourLists(std::size_t nb_structures);

  // The neighbours i < j of structure j, ascending. Rows may be set from
  // different threads at once, each row once, before complete().
  void set_lower(std::size_t j, std::vector<int> lower);
  // Adds the neighbours above every structure, its work shared out by loop
  // (one thread without); the lists are read-only after.
  void complete();
  void complete(const Loop& loop);

  std::size_t size() const { return nb_structures_; }
  // All neighbours of s, ascending: first those below s, then those above.
  Range of(std::size_t s) const;
  std::size_t nb_lower(std::size_t s) const;
  // Whether the completed relation is kept as the table of bits.
  bool as_bits() const { return table_ != nullptr; }

  // The completed relation in list form: the neighbours of s are
  // list(s), the first nb_lower(s) of them below s.
  std::span<const int> list(std::size_t s) const {
    return {neighbours_.data() + begin_[s], neighbours_.data() + begin_[s + 1]};
  }
  // In bit form: bit t % 64 of word t / 64 of row(s) is set when t is a
  // neighbour of s.
  std::size_t words_per_row() const { return words_per_row_; }
  const std::uint64_t* row(std::size_t s) const { return table_.get() + s * words_per_row_; }

private:
  // The neighbours below one structure until complete(): a list, or bit i
  // set for neighbour i when that takes less memory.
  struct PendingRow {
    std::vector<int> list;
    std::vector<std::uint64_t> bits;
    std::size_t count = 0;

    template <class Visit>
    void for_each(Visit visit) const;
  };

  void complete_as_lists(std::size_t nb_pairs, const Loop& loop);
  void complete_as_bits(const Loop& loop);

  std::size_t nb_structures_ = 0;
  std::vector<PendingRow> pending_;
  // List form: the lists one after another, the list of s in
  // [begin_[s], begin_[s + 1]).
  std::vector<std::size_t> nb_lower_;
  std::vector<std::size_t> begin_;
  std::vector<int> neighbours_;
  // Bit form: n rows of words_per_row_ words.
  std::size_t words_per_row_ = 0;
  std::unique_ptr<std::uint64_t[]> table_;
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
// log n) at most with lists, O(n² / 64 + neighbour pairs log n) with bits.
std::vector<std::vector<int>> extract_clusters(const NeighbourLists& neighbours);
