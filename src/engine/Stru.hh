#pragma once

// Stru, the engine's per-structure record: coordinates and atom norms.

class SimPDB;

// The distance matrix's handle on one structure: its coordinates and, once the
// norm-based lower bound needs them, the distance of every atom from the origin.
class Stru {
public:
  // Takes ownership of pdb.
  explicit Stru(SimPDB* pdb);
  ~Stru();

  Stru(const Stru&) = delete;
  Stru& operator=(const Stru&) = delete;

  // Computes the atom norms of the first n atoms once, from the coordinates as
  // they are at that moment.
  void init_lower_bound_carmsd(int n);

  static float dist(float x, float y, float z);
  static float dist(float x, float y, float z, const float* p);

  float* _xyz;    // the coordinates of _pdb, not a copy
  float* _norms;  // owned, null until init_lower_bound_carmsd
  SimPDB* _pdb;   // owned
};
