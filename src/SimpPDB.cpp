#include "src/SimpPDB.hh"

#include <algorithm>
#include <utility>

// The empty-structure check stops the program in every build type.
#undef NDEBUG
#include <cassert>

SimPDB::SimPDB(std::string name, std::vector<float> xyz) : _name(std::move(name)), _nb_atoms(0), _xyz(nullptr) {
  const size_t size_xyz = xyz.size();
  assert(size_xyz > 0);
  _nb_atoms = static_cast<int>(size_xyz / 3);
  _xyz = new float[size_xyz];
  std::copy(xyz.begin(), xyz.end(), _xyz);
}

SimPDB::~SimPDB() { delete[] _xyz; }
