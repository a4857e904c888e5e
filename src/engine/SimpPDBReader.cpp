// The engine's own CA reader of PDB files (SimPDB::read).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "common/fatal.hh"
#include "engine/SimpPDB.hh"
#include "kernels/Centring.hh"
#include "utility/io/read_file.hh"

namespace {

// Room of a structure read without an expected number of CA atoms.
constexpr int default_capacity = 4000;

// The x, y and z fields end here: a CA record must be at least this long.
constexpr size_t coordinates_end = 54;

constexpr int no_residue = -10000;

// The part of [offset, offset + length) that the line holds; shorter (or
// empty) when the line ends first, so that no field reads past the line.
std::string_view field(std::string_view line, size_t offset, size_t length) {
  if (offset >= line.size()) return {};
  return line.substr(offset, length);
}

bool is_atom_record(std::string_view line) { return field(line, 0, 4) == "ATOM" || field(line, 0, 6) == "HETATM"; }

bool is_ca_atom(std::string_view line) {
  const std::string_view name = field(line, 13, 4);
  return name == "CA  " || name == " CA " || name == "  CA" || field(line, 13, 2) == "CA";
}

bool is_accepted_chain(char chain) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(chain)));
  return upper == 'A' || upper == 'C' || upper == ' ';
}

// Atom j becomes the unit vector from atom j to atom j + 1; the last atom
// keeps its coordinates.
void to_bond_vectors(float* xyz, int count) {
  for (int j = 0; j + 1 < count; ++j) {
    float* atom = xyz + 3 * j;
    const float* next = atom + 3;
    const float d[3] = {next[0] - atom[0], next[1] - atom[1], next[2] - atom[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; ++c) atom[c] = d[c] / length;
  }
}

std::string without_blanks(const std::string& text) {
  std::string kept;
  std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) { return c != ' '; });
  return kept;
}

[[noreturn]] void refuse(const std::string& reason) {
  throw StructureFileError("fatal: " + reason, StructureFileError::Stream::error, 1);
}

// The coordinate in the columns of a CA record as toFloat reads it; refused
// when the text is not wholly a number that is finite in single precision
// ("********", "nan", "1e400"), which would give NaN distances.
float coordinate(const std::string& path, std::size_t line_number, std::string_view line, std::size_t offset) {
  const std::string text = without_blanks(std::string(field(line, offset, 8)));
  char* end = nullptr;
  const float value = static_cast<float>(std::strtod(text.c_str(), &end));
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    refuse(path + ": line " + std::to_string(line_number) + ": coordinate \"" + std::string(field(line, offset, 8)) +
           "\" is not a finite number");
  }
  return value;
}

// A path that names something other than a regular file is refused before it
// is opened: opening a FIFO without a writer would wait for ever. What does
// not exist is left to the opening, which says it cannot find it.
void refuse_irregular_file(const std::string& path) {
  try {
    utility::io::require_regular_file(path);
  } catch (const utility::io::FileReadError& error) {
    std::error_code unknown;
    if (std::filesystem::exists(path, unknown)) refuse(error.what());
  }
}

}  // namespace

float toFloat(const std::string& text) {
  return static_cast<float>(std::strtod(without_blanks(text).c_str(), nullptr));
}

int toInt(const std::string& text) { return static_cast<int>(std::strtol(without_blanks(text).c_str(), nullptr, 10)); }

void StructureFileError::end_process() const {
  (stream_ == Stream::output ? std::cout : std::cerr) << what() << std::endl;
  std::exit(exit_status_);
}

SimPDB::SimPDB(const char* path, bool use_bond_vectors) : _name(path), _nb_atoms(0), _xyz(nullptr) {
  read(-1, use_bond_vectors);
}

SimPDB::SimPDB(const char* path, int expected, bool use_bond_vectors) : _name(path), _nb_atoms(0), _xyz(nullptr) {
  read(expected, use_bond_vectors);
}

SimPDB::SimPDB(std::string name) : _name(std::move(name)), _nb_atoms(0), _xyz(nullptr) {}

std::unique_ptr<SimPDB> SimPDB::read_file(const char* path, int expected, bool use_bond_vectors) {
  std::unique_ptr<SimPDB> pdb(new SimPDB(std::string(path)));
  pdb->read_or_raise(expected, use_bond_vectors);
  return pdb;
}

void SimPDB::read(int expected, bool use_bond_vectors) {
  try {
    read_or_raise(expected, use_bond_vectors);
  } catch (const StructureFileError& error) {
    error.end_process();
  }
}

void SimPDB::read_or_raise(int expected, bool use_bond_vectors) {
  refuse_irregular_file(_name);
  std::ifstream in(_name);
  if (!in) throw StructureFileError("Cannot find protein file |" + _name + "|", StructureFileError::Stream::error, 0);
  std::cout.flush();
  std::fflush(stdout);

  // The room is made here, so that it always matches what this reading stores.
  const int room = expected == -1 ? default_capacity : std::max(expected, 0);
  delete[] _xyz;
  _xyz = new float[3 * static_cast<size_t>(room)];
  int count = 0;
  int last_residue = no_residue;
  bool taken_any = false;
  _nb_atoms = 0;
  std::size_t line_number = 0;
  for (std::string text; std::getline(in, text);) {
    ++line_number;
    const std::string_view line = text;
    if (field(line, 0, 3) == "TER" && taken_any) break;
    if (field(line, 0, 6) == "ENDMDL") break;
    if (!is_atom_record(line) || !is_ca_atom(line)) continue;
    if (line.size() < coordinates_end) continue;
    if (!is_accepted_chain(line[21])) continue;
    const int residue = toInt(std::string(field(line, 22, 6)));
    if (residue == last_residue) {
      taken_any = true;
      continue;
    }
    if (count < room) {
      float* atom = _xyz + 3 * count;
      atom[0] = coordinate(_name, line_number, line, 30);
      atom[1] = coordinate(_name, line_number, line, 38);
      atom[2] = coordinate(_name, line_number, line, 46);
    }
    ++count;
    taken_any = true;
    last_residue = residue;
  }
  in.close();

  if (expected == -1 && count > default_capacity) {
    throw StructureFileError("fatal: " + _name + ": read " + std::to_string(count) + " CA atoms, more than the " +
                                 std::to_string(default_capacity) + " a structure can hold",
                             StructureFileError::Stream::output, 1);
  }
  // A structure without atoms has nothing to superimpose.
  if (expected == -1 && count == 0) {
    fatal_exit(_name + ": no CA atom (an ATOM or HETATM record named CA, of chain A, C or blank, reaching column 54)");
  }
  _nb_atoms = count;
  if (expected != -1 && count != expected) {
    throw StructureFileError(
        "fatal: " + _name + ": read " + std::to_string(count) + " atoms while expecting " + std::to_string(expected),
        StructureFileError::Stream::output, 1);
  }

  if (use_bond_vectors)
    to_bond_vectors(_xyz, count);
  else
    centre_on_centroid(_xyz, static_cast<std::size_t>(count));
}
