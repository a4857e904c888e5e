/*
 * Shares the coordinate array of the structure it owns and caches atom norms for the lower bound.
 */
#include "engine/Stru.hh"

#include <cmath>

#include "engine/SimpPDB.hh"

Stru::Stru(SimPDB* pdb) : _xyz(pdb->_xyz), _norms(nullptr), _pdb(pdb) {}

Stru::~Stru() {
  delete _pdb;
  delete[] _norms;
}

void Stru::init_lower_bound_carmsd(int n) {
  // The first call fixes the array's length; later calls return here, even with a larger n.
  if (_norms != nullptr) return;
  _norms = new float[n];
  for (int k = 0; k < n; ++k) _norms[k] = dist(_xyz[3 * k], _xyz[3 * k + 1], _xyz[3 * k + 2]);
}

float Stru::dist(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

float Stru::dist(float x, float y, float z, const float* p) {
  const float dx = x - p[0];
  const float dy = y - p[1];
  const float dz = z - p[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
