/*
 * Copies a caller's strided coordinates into one contiguous block of centred single-precision
 * structures, one work item per structure.
 */
#include "Windows.hh"

#include <cmath>

#include "kernels/Centring.hh"

namespace python_module {

// The pointers lead into xyz and are valid only until it is resized or destroyed.
std::vector<const float*> Windows::structures() const {
  std::vector<const float*> starts(nb_structures);
  for (std::size_t k = 0; k < nb_structures; ++k) starts[k] = structure(k);
  return starts;
}

NonFiniteCoordinate::NonFiniteCoordinate(std::size_t structure, std::size_t atom)
    : std::invalid_argument("a coordinate that is not a finite number in single precision"),
      structure(structure),
      atom(atom) {}

template <class T>
Windows centred_windows(const StridedCoordinates<T>& coordinates, const Threads& threads) {
  Windows windows;
  windows.nb_structures = coordinates.shape[0];
  windows.nb_atoms = static_cast<int>(coordinates.shape[1]);
  const std::size_t atoms = coordinates.shape[1];
  windows.xyz.resize(windows.nb_structures * 3 * atoms);
  // Each item writes only its own 3 * atoms floats, so the items share no output: with 5 atoms,
  // structure 2 starts at float 30.
  threads.for_each(windows.nb_structures, [&](std::size_t k) {
    float* xyz = windows.xyz.data() + 3 * atoms * k;
    for (std::size_t a = 0; a < atoms; ++a) {
      for (std::size_t c = 0; c < 3; ++c) {
        const float value = static_cast<float>(coordinates.at(k, a, c));
        // Tested after narrowing: 1e300 is finite as a double but not as a float.
        if (!std::isfinite(value)) throw NonFiniteCoordinate(k, a);
        xyz[3 * a + c] = value;
      }
    }
    centre_on_centroid(xyz, atoms);
  });
  return windows;
}

// The template's body is visible only here, so these two types are the ones callers can link.
template Windows centred_windows(const StridedCoordinates<float>&, const Threads&);
template Windows centred_windows(const StridedCoordinates<double>&, const Threads&);

}  // namespace python_module
