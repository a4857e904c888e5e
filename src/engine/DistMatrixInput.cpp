// DistMatrix built from a structure-list file or from PDB paths read by the
// engine's own CA reader.
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/fatal.hh"
#include "engine/DistMatrix.hh"
#include "engine/EngineAssert.hh"
#include "engine/SimpPDB.hh"
#include "engine/Stru.hh"
#include "kernels/qcprot.hh"

namespace {

// The tokens of a structure-list line: runs of ':' separate, leading ones are
// skipped, nothing else is trimmed.
std::vector<std::string> split_at_colons(const std::string& line) {
  // Empty fields vanish: ":a.pdb::1.5:" gives "a.pdb" and "1.5", and a line of colons alone gives
  // no token.
  std::vector<std::string> tokens;
  size_t start = line.find_first_not_of(':');
  while (start != std::string::npos) {
    const size_t end = line.find(':', start);
    // At the last token end is npos, so the length exceeds what is left and substr stops at the
    // end of the line.
    tokens.push_back(line.substr(start, end - start));
    if (end == std::string::npos) break;
    start = line.find_first_not_of(':', end);
  }
  return tokens;
}

StructureFileError uneven_energies(size_t line_number) {
  return StructureFileError(
      "error: line " + std::to_string(line_number) + ": all energies must be present on each line, or never",
      StructureFileError::Stream::output, 1);
}

// Lower-triangular table without diagonal: row 0 is null, row i holds i
// undecided intervals.
DistRange** make_interval_table(size_t nb_structures) {
  // Each row is an array of its own, which release_interval_table frees row by row when there is
  // no interval block. At least one structure is required, since rows[0] is written
  // unconditionally.
  auto** rows = new DistRange*[nb_structures];
  rows[0] = nullptr;
  for (size_t i = 1; i < nb_structures; ++i) rows[i] = new DistRange[i];
  return rows;
}

}  // namespace

// Handles a bad list here through end_process, whereas read_list_file lets the same exception
// reach its caller.
DistMatrix::DistMatrix(const char* list_file, float clustering_distance, clock_t start_time)
    : DistMatrix(clustering_distance, start_time) {
  try {
    load_list(list_file);
  } catch (const StructureFileError& error) {
    error.end_process();
  }
}

// Sets only the scalar state; the matrix holds no structures until load_list has run.
DistMatrix::DistMatrix(float clustering_distance, clock_t start_time)
    : _diagonal(0.0f), _start_time(start_time), _clustering_distance(clustering_distance) {}

std::unique_ptr<DistMatrix> DistMatrix::read_list_file(const char* list_file, float clustering_distance,
                                                       clock_t start_time) {
  // Held by the unique_ptr before loading, so the matrix is destroyed if load_list throws.
  std::unique_ptr<DistMatrix> matrix(new DistMatrix(clustering_distance, start_time));
  matrix->load_list(list_file);
  return matrix;
}

void DistMatrix::load_list(const char* list_file) {
  std::ifstream in(list_file);
  if (!in)
    throw StructureFileError("error: can't read file: " + std::string(list_file), StructureFileError::Stream::output,
                             1);

  // The first line that names a structure fixes the number of energies and
  // the number of CA atoms of every structure; lines without any token add
  // no structure but keep their place in the line numbering.
  std::unique_ptr<SimPDB> first;
  size_t line_number = 0;
  for (std::string line; std::getline(in, line); ++line_number) {
    const std::vector<std::string> tokens = split_at_colons(line);
    if (tokens.empty()) {
      // Once any line has carried energies, a line without tokens counts as one lacking them;
      // before that it is skipped.
      if (_has_energies != 0.0f) throw uneven_energies(line_number);
      continue;
    }
    const bool is_first = _names.empty();
    _names.push_back(tokens[0]);
    std::vector<float>& energies = _energies.emplace_back();
    for (size_t t = 1; t < tokens.size(); ++t) {
      _has_energies = 1.0f;
      energies.push_back(static_cast<float>(std::strtod(tokens[t].c_str(), nullptr)));
    }
    const size_t nb_energies = tokens.size() - 1;
    if (is_first) {
      _nb_energies = _has_energies != 0.0f ? nb_energies : 0;
      // Only the first structure is read inside the loop, to learn the atom count. The others are
      // read after the whole list has passed the energy checks, so an uneven list fails before
      // that work.
      first = SimPDB::read_file(tokens[0].c_str(), -1, single->use_bond_vectors);
      _nb_atoms = first->_nb_atoms;
    } else if (_has_energies != 0.0f && nb_energies != _nb_energies) {
      // Catches both directions: energies that first appear on a later line meet an _nb_energies
      // of 0, and a line without energies after a first line with two compares 0 to 2.
      throw uneven_energies(line_number);
    }
  }
  in.close();

  _nb_PDBs = _names.size();
  // Must precede the arithmetic below and the table: with no structure, n - 1 would wrap around
  // and row 0 would not exist.
  if (_nb_PDBs == 0) fatal_exit(std::string("the structure list ") + list_file + " names no structure");
  // Every pair starts open: 4 structures give 6 pairs, all undecided.
  _nb_pairs = _nb_undecided = static_cast<int>(_nb_PDBs * (_nb_PDBs - 1) / 2);

  // Sized with the full CA count, before the reduction for bond vectors further down.
  _first_xyz = MatInit(3, _nb_atoms);
  _second_xyz = MatInit(3, _nb_atoms);
  _strus = new std::vector<Stru*>(_nb_PDBs, nullptr);
  (*_strus)[0] = new Stru(first.release());
  for (size_t i = 1; i < _nb_PDBs; ++i)
    (*_strus)[i] = new Stru(SimPDB::read_file(_names[i].c_str(), _nb_atoms, single->use_bond_vectors).release());
  for (size_t i = 0; i < _nb_PDBs; ++i) _all_indices.push_back(static_cast<int>(i));

  if (!single->no_matrix) _rows = make_interval_table(_nb_PDBs);

  _ref_candidates = _all_indices;
  // Each structure has an open pair with each of the n - 1 others; sample lowers the entries of
  // both ends when it settles such a pair.
  _undecided_per_structure.assign(_nb_PDBs, static_cast<int>(_nb_PDBs - 1));

  // n CA atoms give n - 1 bond directions.
  if (single->use_bond_vectors) --_nb_atoms;
  // A nonzero method also makes measure_all_pairs go pair by pair instead of using the worker
  // threads.
  _rmsd_method = single->use_qcp ? 1 : 0;
}

// Clusters during construction, so the result is in clusters when the constructor returns.
// Distances come straight from ca_rmsd, with no interval table built. Neither _names nor _energies
// is filled, which leaves resolve and resolve_energy no valid index.
DistMatrix::DistMatrix(const std::vector<std::string>& paths, int nb_clusters,
                       std::map<size_t, std::vector<size_t>>& clusters)
    : _diagonal(), _nb_PDBs(paths.size()), _rmsd_method(1) {
  // These two options stay set for every later matrix of the process.
  single->use_bond_vectors = false;
  single->no_matrix = true;
  if (_nb_PDBs == 0) fatal_exit("no structure to cluster: the list of PDB paths is empty");

  auto* first = new SimPDB(paths[0].c_str(), false);
  _nb_atoms = first->_nb_atoms;
  _first_xyz = MatInit(3, _nb_atoms);
  _second_xyz = MatInit(3, _nb_atoms);
  _strus = new std::vector<Stru*>(_nb_PDBs, nullptr);
  (*_strus)[0] = new Stru(first);
  // The first structure's atom count is passed on for every other one, since distances are taken
  // over equal numbers of atoms.
  for (size_t i = 1; i < _nb_PDBs; ++i) (*_strus)[i] = new Stru(new SimPDB(paths[i].c_str(), _nb_atoms, false));

  single_linkage_agglomerative(nb_clusters, clusters);
}

// The pointer refers into _names: the matrix keeps ownership, and the pointer lasts only as long
// as that element.
std::string* DistMatrix::resolve(size_t i) {
  ENGINE_ASSERT("src/DistMatrix", i < _names.size());
  return &_names[i];
}

float DistMatrix::resolve_energy(size_t i, size_t k) {
  ENGINE_ASSERT("src/DistMatrix", i < _energies.size() && k < _energies[i].size());
  return _energies[i][k];
}

bool DistMatrix::has_energies() const { return _has_energies != 0.0f; }

size_t DistMatrix::get_nb_energies() const { return _nb_energies; }
