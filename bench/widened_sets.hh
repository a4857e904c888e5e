#pragma once

#include <cstddef>
#include <vector>

#include "kernels/qcprot.hh"

namespace bench {

// Coordinate sets widened to the three rows of doubles that fast_rmsd and the
// distance matrix work on, one per structure of x, y, z floats per atom.
class WidenedSets {
public:
  explicit WidenedSets(const std::vector<std::vector<float>>& xyz) : atoms_(static_cast<int>(xyz[0].size() / 3)) {
    for (const auto& structure : xyz) {
      double** rows = MatInit(3, atoms_);
      for (int k = 0; k < atoms_; ++k)
        for (int axis = 0; axis < 3; ++axis) rows[axis][k] = structure[3 * k + axis];
      sets_.push_back(rows);
    }
  }
  ~WidenedSets() {
    for (double** rows : sets_) MatDestroy(&rows);
  }
  WidenedSets(const WidenedSets&) = delete;
  WidenedSets& operator=(const WidenedSets&) = delete;

  double** operator[](std::size_t k) const { return sets_[k]; }
  std::size_t size() const { return sets_.size(); }
  int atoms() const { return atoms_; }

private:
  int atoms_;
  std::vector<double**> sets_;
};

}  // namespace bench
