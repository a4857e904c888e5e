/*
 * Wraps a std::vector so that operator[] counts from 1, while iteration runs over the same
 * elements in stored order.
 */
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace utility {

// A vector indexed from 1, as residue and atom numbers are.
template <class T>
class vector1 {
public:
  vector1() = default;
  vector1(std::initializer_list<T> values) : items_(values) {}
  // Parentheses give a count and braces a list: vector1<int>(3) holds three zeros, vector1<int>{3}
  // the single value 3.
  explicit vector1(std::size_t count, const T& value = T()) : items_(count, value) {}

  // index must lie in 1..size(); 0 would wrap round to the largest size_t.
  T& operator[](std::size_t index) { return items_[index - 1]; }
  const T& operator[](std::size_t index) const { return items_[index - 1]; }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void push_back(const T& value) { items_.push_back(value); }
  void clear() { items_.clear(); }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  std::vector<T> items_;
};

}  // namespace utility
