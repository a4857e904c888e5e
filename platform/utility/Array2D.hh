#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace utility {

// A dense two-dimensional array indexed from 1 in both dimensions, stored
// row by row.
template <class T>
class Array2D {
public:
  Array2D() = default;
  Array2D(std::size_t rows, std::size_t columns, const T& value = T()) { dimension(rows, columns, value); }

  // Resizes to rows x columns with every element set to value.
  void dimension(std::size_t rows, std::size_t columns, const T& value = T()) {
    rows_ = rows;
    columns_ = columns;
    items_.assign(rows * columns, value);
  }

  std::size_t size1() const { return rows_; }
  std::size_t size2() const { return columns_; }

  T& operator()(std::size_t row, std::size_t column) { return items_[offset(row, column)]; }
  const T& operator()(std::size_t row, std::size_t column) const { return items_[offset(row, column)]; }

private:
  std::size_t offset(std::size_t row, std::size_t column) const {
    if (row == 0 || row > rows_ || column == 0 || column > columns_)
      throw std::out_of_range("element (" + std::to_string(row) + ", " + std::to_string(column) + ") of a " +
                              std::to_string(rows_) + " x " + std::to_string(columns_) + " array");
    return (row - 1) * columns_ + (column - 1);
  }

  std::size_t rows_ = 0;
  std::size_t columns_ = 0;
  std::vector<T> items_;
};

}  // namespace utility
