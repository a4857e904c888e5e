#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "numeric/xyzVector.hh"

namespace numeric {

// Points sorted into cubic cells of one edge length, so that every point
// closer to a place than the edge lies in the 27 cells around the place's
// cell. Memory and building time grow with the number of points: only the
// cells that hold points are kept, in a hash table, so a look-up costs 27
// probes plus the points it returns, however far apart the points lie.
//
// Cells are counted from the points' lowest corner; past 2^21 cells along an
// axis the outermost ones merge, which only adds points to a look-up. Points
// with a coordinate that is not finite lie in no cell: they are never found,
// and a look-up at such a place finds nothing.
class PointGrid {
public:
  PointGrid(std::span<const xyzVector> points, double edge);

  // Appends to found the indices (into the points given) of the points in
  // the cells around place, in no particular order: every point closer to
  // place than the edge among them.
  void near(const xyzVector& place, std::vector<std::size_t>& found) const;

private:
  struct Cell {
    std::uint32_t x, y, z;
  };
  // The points of one cell: indices_[first, last).
  struct Slot {
    std::uint64_t key;
    std::uint32_t first, last;
  };

  // False for a place with a coordinate that is not finite.
  bool cell_of(const xyzVector& place, Cell& cell) const;
  static std::uint64_t key_of(std::uint32_t x, std::uint32_t y, std::uint32_t z);
  // The slot of the cell with this key, or the empty one where it would go.
  std::size_t slot_of(std::uint64_t key) const;

  double edge_;
  xyzVector origin_;
  std::vector<std::uint32_t> indices_;  // of the points, cell by cell
  std::vector<Slot> slots_;             // open addressing, at most half full
  unsigned shift_;                      // 64 - log2 of the slot count
};

}  // namespace numeric
