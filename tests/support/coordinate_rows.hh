#pragma once

#include <vector>

#include "kernels/qcprot.hh"
#include "support/ca_coordinates.hh"

namespace test_support {

// A three-row coordinate set (all x, all y, all z) of the given points, owned
// for the length of a test; room for one atom is kept when there are none.
class Rows {
public:
  explicit Rows(const std::vector<Point>& points)
      : n_(static_cast<int>(points.size())), rows_(MatInit(3, n_ > 0 ? n_ : 1)) {
    for (size_t k = 0; k < points.size(); ++k)
      for (int c = 0; c < 3; ++c) rows_[c][k] = points[k][c];
  }
  ~Rows() { MatDestroy(&rows_); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  double** get() { return rows_; }
  int size() const { return n_; }

private:
  int n_;
  double** rows_;
};

}  // namespace test_support
