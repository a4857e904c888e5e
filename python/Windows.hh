#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "Threads.hh"

namespace python_module {

// Structures as the road's kernels read them: nb_atoms atoms each, x, y, z in
// single precision, every structure centred on its centroid, one after
// another in one block.
struct Windows {
  std::vector<float> xyz;
  std::size_t nb_structures = 0;
  int nb_atoms = 0;

  const float* structure(std::size_t k) const { return xyz.data() + 3 * static_cast<std::size_t>(nb_atoms) * k; }
  std::vector<const float*> structures() const;
};

// A caller's array of coordinates of shape (structures, atoms, 3), read
// through its strides (in bytes, any sign), so that it need not be contiguous.
template <class T>
struct StridedCoordinates {
  const char* data;
  std::size_t shape[3];
  std::ptrdiff_t strides[3];

  T at(std::size_t structure, std::size_t atom, std::size_t axis) const {
    return *reinterpret_cast<const T*>(data + static_cast<std::ptrdiff_t>(structure) * strides[0] +
                                       static_cast<std::ptrdiff_t>(atom) * strides[1] +
                                       static_cast<std::ptrdiff_t>(axis) * strides[2]);
  }
};

// A coordinate that is not a finite number in single precision.
class NonFiniteCoordinate : public std::invalid_argument {
public:
  NonFiniteCoordinate(std::size_t structure, std::size_t atom);
  std::size_t structure, atom;
};

// The structures of the array as the road centres a window's CA atoms: each
// coordinate narrowed to single precision, then centred in single precision.
// Raises NonFiniteCoordinate for the first such structure in array order.
template <class T>
Windows centred_windows(const StridedCoordinates<T>& coordinates, const Threads& threads);

}  // namespace python_module
