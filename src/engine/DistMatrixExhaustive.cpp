// The interval table of a matrix built from coordinates, and the exhaustive
// initialisation that measures every pair on all worker threads.
#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/Workers.hh"
#include "engine/DistMatrix.hh"
#include "engine/Stru.hh"
#include "kernels/NeighbourLists.hh"
#include "kernels/RowRmsd.hh"

namespace {

constexpr size_t huge_page = size_t{2} << 20;
constexpr std::align_val_t block_alignment{huge_page};
// Intervals constructed per work item: contiguous runs, so that each thread
// first touches pages of its own.
constexpr size_t intervals_per_item = size_t{1} << 16;

// The block of the last table released, kept for the next table of the same
// size: a command-line run builds one table of the same size per position,
// and a block touched once costs no page faults again. At most one block is
// kept, so no more memory is held than one table takes.
class SpareBlock {
public:
  ~SpareBlock() { release(); }

  void* take(size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (block_ != nullptr && bytes_ == bytes) return std::exchange(block_, nullptr);
      release();
    }
    void* block = ::operator new(bytes, block_alignment);
    // Large pages make first touching the table far cheaper; merely advice.
    if (bytes >= huge_page) madvise(block, bytes, MADV_HUGEPAGE);
    return block;
  }

  void keep(void* block, size_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    release();
    block_ = block;
    bytes_ = bytes;
  }

private:
  void release() {
    if (block_ != nullptr) ::operator delete(block_, block_alignment);
    block_ = nullptr;
  }

  std::mutex mutex_;
  void* block_ = nullptr;
  size_t bytes_ = 0;
};

SpareBlock spare_block;

size_t interval_count(size_t nb_structures) { return nb_structures * (nb_structures - 1) / 2; }

// Row j of the table starts after the j(j-1)/2 intervals of rows 1 to j-1.
size_t row_offset(size_t j) { return j * (j - 1) / 2; }

}  // namespace

void DistMatrix::build_interval_block(bool construct_undecided) {
  const size_t n = _nb_PDBs;
  const size_t nb_intervals = interval_count(n);
  _rows = new DistRange*[n];
  _rows[0] = nullptr;
  if (nb_intervals == 0) return;
  _interval_block = static_cast<DistRange*>(spare_block.take(nb_intervals * sizeof(DistRange)));
  for (size_t j = 1; j < n; ++j) _rows[j] = _interval_block + row_offset(j);
  if (!construct_undecided) return;
  for_each_item((nb_intervals + intervals_per_item - 1) / intervals_per_item, [&](size_t item) {
    const size_t first = item * intervals_per_item;
    std::uninitialized_default_construct_n(_interval_block + first, std::min(intervals_per_item, nb_intervals - first));
  });
}

void DistMatrix::release_interval_table() {
  if (_rows == nullptr) return;
  if (_interval_block != nullptr) {
    // Intervals hold no resources: the block is kept or freed as a whole.
    spare_block.keep(_interval_block, interval_count(_nb_PDBs) * sizeof(DistRange));
    _interval_block = nullptr;
  } else {
    for (size_t j = 0; j < _nb_PDBs; ++j) delete[] _rows[j];
  }
  delete[] _rows;
  _rows = nullptr;
}

void DistMatrix::brute_init() { measure_all_pairs(nullptr); }

bool DistMatrix::measures_pair_by_pair() const { return _rmsd_method != 0 || single->output_progress; }

void DistMatrix::measure_all_pairs(NeighbourLists* neighbours) {
  const size_t n = _nb_PDBs;
  const auto within = [this](const DistRange& range) { return _clustering_distance >= range._maxi; };

  // QCP keeps the first set's inner product between calls, and the progress
  // trace follows the count of undecided pairs step by step: both measure
  // one pair after another, row by row, as ca_rmsd does.
  if (measures_pair_by_pair()) {
    for (size_t i = 0; i + 1 < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        const float d = ca_rmsd(i, j);
        --_nb_undecided;
        if (single->output_progress) output_entropy();
        _rows[j][i] = DistRange(d);
      }
    }
    if (neighbours != nullptr) {
      for (size_t j = 1; j < n; ++j) {
        std::vector<int> lower;
        for (size_t i = 0; i < j; ++i)
          if (within(_rows[j][i])) lower.push_back(static_cast<int>(i));
        neighbours->set_lower(j, std::move(lower));
      }
    }
    return;
  }
  if (n < 2) return;

  std::vector<const float*> structures;
  structures.reserve(n);
  for (const Stru* stru : *_strus) structures.push_back(stru->_xyz);
  const RowRmsd rmsd(structures, _nb_atoms);

  // Table row j holds the pairs {i, j}, i < j, measured as ca_rmsd(i, j)
  // measures them; each thread writes whole rows. Longest rows go first.
  for_each_item(n - 1, [&](size_t item) {
    const size_t j = n - 1 - item;
    std::vector<double> rmsds(rmsd.buffer_size());
    rmsd.row(j, rmsds.data());
    DistRange* row = _rows[j];
    std::vector<int> lower;
    for (size_t i = 0; i < j; ++i) {
      ::new (row + i) DistRange(static_cast<float>(rmsds[i]));
      if (neighbours != nullptr && within(row[i])) lower.push_back(static_cast<int>(i));
    }
    if (neighbours != nullptr) neighbours->set_lower(j, std::move(lower));
  });

  // The counters and the loaded coordinate sets end as the pair-by-pair
  // loop leaves them: the last pair measured is {n-2, n-1}.
  const int nb_pairs = static_cast<int>(interval_count(n));
  _nb_ca_rmsd += nb_pairs;
  _nb_superpositions += nb_pairs;
  _nb_undecided -= nb_pairs;
  load_pair(n - 2, n - 1);
  _last_first_index = n - 2;
}
