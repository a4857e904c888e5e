/*
 * Finds the points near a place by hashing cubic cells. The constructor takes the lowest finite
 * corner as origin, gives each finite point a cell key, sorts by key and records each cell's run
 * of indices in an open-addressing table. A look-up computes the place's cell with the same origin
 * and edge, then probes that cell and its neighbours. Both sides go through cell_of, key_of and
 * slot_of, so a change to one of these affects building and searching alike.
 */
#include "numeric/PointGrid.hh"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace numeric {

namespace {

constexpr unsigned cell_bits = 21;
constexpr std::uint32_t last_cell = (1u << cell_bits) - 1;
// No cell has it: keys use 3 * cell_bits bits.
constexpr std::uint64_t empty_key = ~std::uint64_t{0};

bool is_finite(const xyzVector& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

// Clamping keeps cells of points closer than the edge at most one apart.
std::uint32_t cell_coordinate(double value, double origin, double edge) {
  const double cell = std::floor((value - origin) / edge);
  // The negated test also sends NaN to cell 0. The upper limit is compared as a double before the
  // cast, because converting an out-of-range double to an integer is undefined.
  if (!(cell > 0.0)) return 0;
  return cell >= last_cell ? last_cell : static_cast<std::uint32_t>(cell);
}

}  // namespace

PointGrid::PointGrid(std::span<const xyzVector> points, double edge) : edge_(edge) {
  // Indices and run ends are stored in 32 bits, so the point count has to fit them.
  if (points.size() >= std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a grid of " + std::to_string(points.size()) + " points");
  constexpr double infinity = std::numeric_limits<double>::infinity();
  double lowest[3] = {infinity, infinity, infinity};
  for (const xyzVector& p : points) {
    if (!is_finite(p)) continue;
    lowest[0] = std::min(lowest[0], p.x());
    lowest[1] = std::min(lowest[1], p.y());
    lowest[2] = std::min(lowest[2], p.z());
  }
  if (lowest[0] != infinity) origin_ = xyzVector(lowest[0], lowest[1], lowest[2]);

  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    Cell cell;
    if (cell_of(points[k], cell)) keyed.push_back({key_of(cell.x, cell.y, cell.z), static_cast<std::uint32_t>(k)});
  }
  // Sorting makes the points of a cell adjacent, so a slot needs just the two ends of a run.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  std::size_t cells = 0;
  for (std::size_t k = 0; k < keyed.size(); ++k) cells += k == 0 || keyed[k].key != keyed[k - 1].key;
  // 16 slots are 2^4, hence the shift of 64 - 4; each doubling takes one off. With 20 cells the
  // capacity goes 16, 32, 64 and the shift ends at 58.
  std::size_t capacity = 16;
  shift_ = 60;
  while (capacity < 2 * cells) {
    capacity *= 2;
    --shift_;
  }
  // The empty range 0, 0 lets a look-up of an absent cell append nothing without a special case.
  slots_.assign(capacity, Slot{empty_key, 0, 0});
  indices_.reserve(keyed.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    // A new key opens an empty run at k, and each point then moves its end by one: keys A, A, B
    // give A the run [0, 2) and B the run [2, 3).
    if (k == 0 || keyed[k].key != keyed[k - 1].key) {
      Slot& slot = slots_[slot_of(keyed[k].key)];
      slot = {keyed[k].key, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k)};
    }
    indices_.push_back(keyed[k].index);
    ++slots_[slot_of(keyed[k].key)].last;
  }
}

bool PointGrid::cell_of(const xyzVector& place, Cell& cell) const {
  if (!is_finite(place)) return false;
  cell = {cell_coordinate(place.x(), origin_.x(), edge_), cell_coordinate(place.y(), origin_.y(), edge_),
          cell_coordinate(place.z(), origin_.z(), edge_)};
  return true;
}

std::uint64_t PointGrid::key_of(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (static_cast<std::uint64_t>(x) << (2 * cell_bits)) | (static_cast<std::uint64_t>(y) << cell_bits) | z;
}

std::size_t PointGrid::slot_of(std::uint64_t key) const {
  // The slot count is a power of two, so the mask wraps a probe from the last slot to the first.
  // The probe ends because the table keeps free slots.
  const std::size_t mask = slots_.size() - 1;
  // Fibonacci hashing: the top bits of the product spread neighbouring cells
  // over the table.
  std::size_t slot = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ull) >> shift_);
  while (slots_[slot].key != key && slots_[slot].key != empty_key) slot = (slot + 1) & mask;
  return slot;
}

void PointGrid::near(const xyzVector& place, std::vector<std::size_t>& found) const {
  Cell cell;
  if (!cell_of(place, cell)) return;
  // Stopping at the outermost cells keeps 0 - 1 from wrapping round and last_cell + 1 from
  // spilling into the next coordinate's bits of the key.
  const auto low = [](std::uint32_t c) { return c == 0 ? c : c - 1; };
  const auto high = [](std::uint32_t c) { return c == last_cell ? c : c + 1; };
  for (std::uint32_t x = low(cell.x); x <= high(cell.x); ++x)
    for (std::uint32_t y = low(cell.y); y <= high(cell.y); ++y)
      for (std::uint32_t z = low(cell.z); z <= high(cell.z); ++z) {
        const Slot& slot = slots_[slot_of(key_of(x, y, z))];
        found.insert(found.end(), indices_.begin() + slot.first, indices_.begin() + slot.last);
      }
}

}  // namespace numeric
