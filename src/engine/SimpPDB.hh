#pragma once

// SimPDB, the engine's coordinate record of one structure, with its own CA
// reader of PDB files, and the number parsing that reader uses.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A structure file or structure list that the engine refuses: the line the
// program prints for it (without its line end), on which stream, and the exit
// status it then ends with.
class StructureFileError : public std::runtime_error {
public:
  enum class Stream { output, error };
  StructureFileError(const std::string& line, Stream stream, int exit_status)
      : std::runtime_error(line), stream_(stream), exit_status_(exit_status) {}

  // Prints the line on its stream and ends the process with its status.
  [[noreturn]] void end_process() const;

private:
  Stream stream_;
  int exit_status_;
};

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

  // The structure the constructors read, raising StructureFileError where
  // they end the process.
  static std::unique_ptr<SimPDB> read_file(const char* path, int expected, bool use_bond_vectors);

  SimPDB(const SimPDB&) = delete;
  SimPDB& operator=(const SimPDB&) = delete;

  // Reads the CA atoms of the file named _name (expected = -1 for all of them)
  // and centres them, or turns them into CA-to-CA bond directions. A file
  // that cannot be read or is no regular file (a FIFO, a device, a folder), a
  // CA coordinate that is not a finite number, more than 4000 CA atoms
  // without an expected count, or another count than the expected one end
  // the process.
  void read(int expected, bool use_bond_vectors);

  std::string _name;
  int _nb_atoms;
  float* _xyz;  // owned, allocated with new[]

private:
  // Nothing read yet.
  explicit SimPDB(std::string name);
  // read, raising StructureFileError where it ends the process.
  void read_or_raise(int expected, bool use_bond_vectors);
};

// The number in a text with every blank removed, by strtod / strtol base 10.
float toFloat(const std::string& text);
int toInt(const std::string& text);
