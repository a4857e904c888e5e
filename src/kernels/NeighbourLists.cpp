#include "kernels/NeighbourLists.hh"

#include <algorithm>
#include <bit>
#include <queue>
#include <tuple>
#include <utility>

namespace {

constexpr std::size_t word_bits = 64;

std::size_t words_for(std::size_t bits) { return (bits + word_bits - 1) / word_bits; }

std::uint64_t bit(std::size_t position) { return std::uint64_t{1} << (position % word_bits); }

// Transposes a 64 x 64 matrix of bits in place, bit c of a[r] becoming bit r
// of a[c]: the off-diagonal quarters of every square of side 2w are swapped,
// for w = 32, 16, ..., 1.
void transpose(std::uint64_t (&a)[word_bits]) {
  std::uint64_t low_halves = 0x00000000FFFFFFFFull;
  for (std::size_t w = 32; w != 0; w >>= 1, low_halves ^= low_halves << w) {
    for (std::size_t k = 0; k < word_bits; k = ((k | w) + 1) & ~w) {
      const std::uint64_t swapped = ((a[k] >> w) ^ a[k | w]) & low_halves;
      a[k] ^= swapped << w;
      a[k | w] ^= swapped;
    }
  }
}

}  // namespace

void NeighbourLists::Range::iterator::settle() {
  std::size_t word = position_ / word_bits;
  if (position_ >= end_) return;
  std::uint64_t bits = bits_[word] & (~std::uint64_t{0} << (position_ % word_bits));
  while (bits == 0) {
    if (++word * word_bits >= end_) {
      position_ = end_;
      return;
    }
    bits = bits_[word];
  }
  position_ = word * word_bits + static_cast<std::size_t>(std::countr_zero(bits));
}

NeighbourLists::Range::iterator& NeighbourLists::Range::iterator::operator++() {
  ++position_;
  if (bits_ != nullptr) settle();
  return *this;
}

NeighbourLists::Range::iterator NeighbourLists::Range::begin() const {
  iterator first(list_, bits_, 0, end_);
  if (bits_ != nullptr) first.settle();
  return first;
}

template <class Visit>
void NeighbourLists::PendingRow::for_each(Visit visit) const {
  if (bits.empty()) {
    for (const int i : list) visit(static_cast<std::size_t>(i));
    return;
  }
  for (std::size_t w = 0; w < bits.size(); ++w)
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
      visit(w * word_bits + static_cast<std::size_t>(std::countr_zero(word)));
}

NeighbourLists::NeighbourLists(std::size_t nb_structures) : nb_structures_(nb_structures), pending_(nb_structures) {}

void NeighbourLists::set_lower(std::size_t j, std::vector<int> lower) {
  PendingRow& row = pending_[j];
  row.count = lower.size();
  const std::size_t words = words_for(j);
  if (lower.size() * sizeof(int) <= words * sizeof(std::uint64_t)) {
    row.list = std::move(lower);
    // Rows may come with room to spare; they are kept until complete().
    row.list.shrink_to_fit();
    return;
  }
  row.bits.assign(words, 0);
  for (const int i : lower) row.bits[static_cast<std::size_t>(i) / word_bits] |= bit(static_cast<std::size_t>(i));
}

void NeighbourLists::complete() {
  complete([](std::size_t count, const std::function<void(std::size_t)>& body) {
    for (std::size_t item = 0; item < count; ++item) body(item);
  });
}

void NeighbourLists::complete(const Loop& loop) {
  const std::size_t n = size();
  std::size_t nb_pairs = 0;
  for (const PendingRow& row : pending_) nb_pairs += row.count;
  const std::size_t list_bytes = 2 * nb_pairs * sizeof(int) + (2 * n + 1) * sizeof(std::size_t);
  const std::size_t bit_bytes = n * words_for(n) * sizeof(std::uint64_t);
  if (list_bytes <= bit_bytes)
    complete_as_lists(nb_pairs, loop);
  else
    complete_as_bits(loop);
  std::vector<PendingRow>().swap(pending_);
}

// The rows are taken in consecutive runs of about equal numbers of pairs;
// the neighbours above a structure come from the runs in ascending order and
// within a run in row order, so each run is told where its share of every
// list above begins, and the runs write at once without meeting.
void NeighbourLists::complete_as_lists(std::size_t nb_pairs, const Loop& loop) {
  const std::size_t n = size();
  constexpr std::size_t max_runs = 64;
  std::vector<std::size_t> run_begin{0};
  for (std::size_t j = 0, pairs = 0; j < n; ++j) {
    pairs += pending_[j].count;
    if (pairs * max_runs >= run_begin.size() * nb_pairs && j + 1 < n && run_begin.size() < max_runs)
      run_begin.push_back(j + 1);
  }
  run_begin.push_back(n);
  const std::size_t runs = run_begin.size() - 1;

  // next[r * n + i]: first the count of the neighbours above i in run r,
  // then the place where run r writes the next of them.
  std::vector<std::size_t> next(runs * n, 0);
  loop(runs, [&](std::size_t r) {
    std::size_t* counts = next.data() + r * n;
    for (std::size_t j = run_begin[r]; j < run_begin[r + 1]; ++j)
      pending_[j].for_each([&](std::size_t i) { ++counts[i]; });
  });
  nb_lower_.resize(n);
  begin_.assign(n + 1, 0);
  for (std::size_t s = 0; s < n; ++s) {
    nb_lower_[s] = pending_[s].count;
    std::size_t place = begin_[s] + nb_lower_[s];
    for (std::size_t r = 0; r < runs; ++r) place += std::exchange(next[r * n + s], place);
    begin_[s + 1] = place;
  }

  neighbours_.resize(2 * nb_pairs);
  loop(runs, [&](std::size_t r) {
    std::size_t* places = next.data() + r * n;
    for (std::size_t j = run_begin[r]; j < run_begin[r + 1]; ++j) {
      std::size_t below = begin_[j];
      pending_[j].for_each([&](std::size_t i) {
        neighbours_[below++] = static_cast<int>(i);
        neighbours_[places[i]++] = static_cast<int>(j);
      });
      pending_[j] = PendingRow();
    }
  });
}

void NeighbourLists::complete_as_bits(const Loop& loop) {
  const std::size_t n = size();
  words_per_row_ = words_for(n);
  const std::size_t blocks = words_per_row_;
  table_ = std::make_unique_for_overwrite<std::uint64_t[]>(n * words_per_row_);
  loop(blocks, [&](std::size_t b) {
    for (std::size_t j = b * word_bits; j < std::min(n, (b + 1) * word_bits); ++j) {
      std::uint64_t* row = table_.get() + j * words_per_row_;
      const PendingRow& pending = pending_[j];
      std::copy(pending.bits.begin(), pending.bits.end(), row);
      std::fill(row + pending.bits.size(), row + words_per_row_, 0);
      for (const int i : pending.list) row[static_cast<std::size_t>(i) / word_bits] |= bit(static_cast<std::size_t>(i));
      pending_[j] = PendingRow();
    }
  });
  // The tile of the rows of block b and the columns of block c > b is the
  // transpose of the tile of the rows of block c and the columns of block b,
  // which holds neighbours below; a tile on the diagonal adds its own
  // transpose to itself. Block b writes only words c >= b of its own rows and
  // reads only words b of the rows of blocks c >= b, so the blocks run at once.
  loop(blocks, [&](std::size_t b) {
    for (std::size_t c = b; c < blocks; ++c) {
      std::uint64_t tile[word_bits];
      for (std::size_t r = 0; r < word_bits; ++r) {
        const std::size_t s = c * word_bits + r;
        tile[r] = s < n ? table_[s * words_per_row_ + b] : 0;
      }
      transpose(tile);
      for (std::size_t r = 0; r < word_bits; ++r) {
        const std::size_t s = b * word_bits + r;
        if (s < n) table_[s * words_per_row_ + c] |= tile[r];
      }
    }
  });
}

NeighbourLists::Range NeighbourLists::of(std::size_t s) const {
  return as_bits() ? Range::of_bits(row(s), size()) : Range::of_list(list(s));
}

std::size_t NeighbourLists::nb_lower(std::size_t s) const {
  if (!as_bits()) return nb_lower_[s];
  const std::uint64_t* bits = row(s);
  std::size_t count = 0;
  for (std::size_t w = 0; w < s / word_bits; ++w) count += static_cast<std::size_t>(std::popcount(bits[w]));
  if (s % word_bits != 0) count += static_cast<std::size_t>(std::popcount(bits[s / word_bits] & (bit(s) - 1)));
  return count;
}

namespace {

// A set of structures, one bit each, in words as the rows of the bit form.
class StructureSet {
public:
  explicit StructureSet(std::size_t n) : words_(words_for(n), 0) {}
  bool contains(std::size_t s) const { return (words_[s / word_bits] & bit(s)) != 0; }
  void insert(std::size_t s) { words_[s / word_bits] |= bit(s); }
  std::uint64_t word(std::size_t w) const { return words_[w]; }

private:
  std::vector<std::uint64_t> words_;
};

// What extraction reads of the completed lists. A neighbour's place is its
// index in the list of s; those above s are at [nb_lower(s), degree(s)).
class ListForm {
public:
  explicit ListForm(const NeighbourLists& neighbours) : neighbours_(neighbours) {}

  std::size_t degree(std::size_t s) const { return neighbours_.list(s).size(); }
  std::size_t above_first(std::size_t s) const { return neighbours_.nb_lower(s); }
  std::size_t above_end(std::size_t s) const { return degree(s); }
  std::size_t below_end(std::size_t s) const { return neighbours_.nb_lower(s); }

  // The largest remaining neighbour of s at a place in [first, end), end
  // moved to one past its place; -1, end at first, without one.
  int last_remaining(std::size_t s, std::size_t first, std::size_t& end, const StructureSet& removed) const {
    const std::span<const int> list = neighbours_.list(s);
    while (end > first && removed.contains(static_cast<std::size_t>(list[end - 1]))) --end;
    return end > first ? list[end - 1] : -1;
  }

  template <class Visit>
  void for_each_remaining(std::size_t s, const StructureSet& removed, Visit visit) const {
    for (const int t : neighbours_.list(s))
      if (!removed.contains(static_cast<std::size_t>(t))) visit(static_cast<std::size_t>(t));
  }

private:
  const NeighbourLists& neighbours_;
};

// The same of the table of bits, a neighbour's place being its number, and
// the remaining neighbours of s a word of its row at a time.
class BitForm {
public:
  explicit BitForm(const NeighbourLists& neighbours) : neighbours_(neighbours) {}

  std::size_t degree(std::size_t s) const {
    const std::uint64_t* row = neighbours_.row(s);
    std::size_t count = 0;
    for (std::size_t w = 0; w < neighbours_.words_per_row(); ++w)
      count += static_cast<std::size_t>(std::popcount(row[w]));
    return count;
  }
  std::size_t above_first(std::size_t s) const { return s + 1; }
  std::size_t above_end(std::size_t) const { return neighbours_.size(); }
  std::size_t below_end(std::size_t s) const { return s; }

  int last_remaining(std::size_t s, std::size_t first, std::size_t& end, const StructureSet& removed) const {
    const std::uint64_t* row = neighbours_.row(s);
    while (end > first) {
      const std::size_t w = (end - 1) / word_bits;
      const std::size_t from = std::max(first, w * word_bits);
      // Places from to end - 1 of word w.
      const std::uint64_t places =
          (~std::uint64_t{0} >> (word_bits - (end - w * word_bits))) & (~std::uint64_t{0} << (from - w * word_bits));
      const std::uint64_t bits = row[w] & ~removed.word(w) & places;
      if (bits != 0) {
        const std::size_t t = w * word_bits + word_bits - 1 - static_cast<std::size_t>(std::countl_zero(bits));
        end = t + 1;
        return static_cast<int>(t);
      }
      end = from;
    }
    return -1;
  }

  template <class Visit>
  void for_each_remaining(std::size_t s, const StructureSet& removed, Visit visit) const {
    const std::uint64_t* row = neighbours_.row(s);
    for (std::size_t w = 0; w < neighbours_.words_per_row(); ++w)
      for (std::uint64_t bits = row[w] & ~removed.word(w); bits != 0; bits &= bits - 1)
        visit(w * word_bits + static_cast<std::size_t>(std::countr_zero(bits)));
  }

private:
  const NeighbourLists& neighbours_;
};

// The state of the remaining structures during extraction.
template <class Form>
class Remaining {
public:
  Remaining(const Form& form, std::size_t n) : form_(form), removed_(n), degree_(n), lower_end_(n), upper_end_(n) {
    for (std::size_t s = 0; s < n; ++s) {
      degree_[s] = form.degree(s);
      lower_end_[s] = form.below_end(s);
      upper_end_[s] = form.above_end(s);
    }
  }

  bool removed(std::size_t s) const { return removed_.contains(s); }
  std::size_t degree(std::size_t s) const { return degree_[s]; }

  // T(s) of a structure with at least one remaining neighbour.
  std::pair<int, int> last_pair(std::size_t s) {
    const int above = form_.last_remaining(s, form_.above_first(s), upper_end_[s], removed_);
    if (above >= 0) return {static_cast<int>(s), above};
    return {form_.last_remaining(s, 0, lower_end_[s], removed_), static_cast<int>(s)};
  }

  // The centre and its remaining neighbours, ascending, taken out.
  std::vector<int> take_cluster(std::size_t centre) {
    std::vector<int> members{static_cast<int>(centre)};
    members.reserve(degree_[centre] + 1);
    form_.for_each_remaining(centre, removed_, [&](std::size_t m) { members.push_back(static_cast<int>(m)); });
    for (const int m : members) removed_.insert(static_cast<std::size_t>(m));
    for (const int m : members)
      form_.for_each_remaining(static_cast<std::size_t>(m), removed_, [&](std::size_t y) { --degree_[y]; });
    return members;
  }

private:
  const Form& form_;
  StructureSet removed_;
  std::vector<std::size_t> degree_;
  // One past the place of the largest neighbour below / above s that may
  // still remain.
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

template <class Form>
std::vector<std::vector<int>> extract(const Form& form, std::size_t n) {
  Remaining<Form> remaining(form, n);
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

}  // namespace

std::vector<std::vector<int>> extract_clusters(const NeighbourLists& neighbours) {
  if (neighbours.as_bits()) return extract(BitForm(neighbours), neighbours.size());
  return extract(ListForm(neighbours), neighbours.size());
}
