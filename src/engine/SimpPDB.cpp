/*
 * Builds a coordinate record from values already in memory; nine floats give three atoms, and the
 * destructor frees the array allocated here.
 */
#include "engine/SimpPDB.hh"

#include <algorithm>
#include <utility>

#include "engine/EngineAssert.hh"

SimPDB::SimPDB(std::string name, std::vector<float> xyz) : _name(std::move(name)), _nb_atoms(0), _xyz(nullptr) {
  const size_t size_xyz = xyz.size();
  ENGINE_ASSERT("src/SimpPDB", size_xyz > 0);
  _nb_atoms = static_cast<int>(size_xyz / 3);
  _xyz = new float[size_xyz];
  std::copy(xyz.begin(), xyz.end(), _xyz);
}

SimPDB::~SimPDB() { delete[] _xyz; }
