#pragma once

// SimPDB, the engine's coordinate record of one structure, with its own CA
// reader of PDB files, and the number parsing that reader uses.

#include <string>
#include <vector>

// The coordinates of one structure: x, y, z per atom in atom order.
class SimPDB {
public:
  // Takes the name and a copy of the coordinates; the vector must not be empty.
  SimPDB(std::string name, std::vector<float> xyz);
  // Every CA atom of a PDB file, up to 4000.
  SimPDB(const char* path, bool use_bond_vectors);
  // Exactly expected CA atoms of a PDB file, or the process ends.
  SimPDB(const char* path, int expected, bool use_bond_vectors);
  ~SimPDB();

  SimPDB(const SimPDB&) = delete;
  SimPDB& operator=(const SimPDB&) = delete;

  // Reads the CA atoms of the file named _name (expected = -1 for all of them)
  // and centres them, or turns them into CA-to-CA bond directions.
  void read(int expected, bool use_bond_vectors);

  std::string _name;
  int _nb_atoms;
  float* _xyz;  // owned, allocated with new[]
};

// The number in a text with every blank removed, by strtod / strtol base 10.
float toFloat(const std::string& text);
int toInt(const std::string& text);
