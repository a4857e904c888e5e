/*
 * Keeps one distance entry for each pair of structures and finds the largest group around one
 * centre. The constructor takes over the coordinates and lays out a lower triangle of entries,
 * which brute_init fills by calling ca_rmsd for each pair. get reads the triangle in either index
 * order, and get_biggest_cluster compares its upper bounds with the clustering distance.
 * Structures are known by their position in name order. The two coordinate buffers and the
 * progress state are shared between calls without locks.
 */
#include "src/DistMatrix.hh"

#include <sys/times.h>

#include <limits>
#include <stdexcept>
#include <utility>

#include "src/SimpPDB.hh"
#include "src/Stru.hh"
#include "src/qcprot.hh"
#include "src/rmsd.hh"

// The engine's preconditions stop the program in every build type.
#undef NDEBUG
#include <cassert>

namespace {

// No structure has this index, so the first load_pair always fills the first buffer.
constexpr unsigned long no_structure_loaded = std::numeric_limits<unsigned long>::max();

// The tick of the last progress line, shared by all matrices; unset until the
// first progress step of the process.
bool progress_started = false;
long last_printed_tick = 0;

// Only the first get_biggest_cluster call of the process reports ties.
bool first_biggest_cluster = true;

// Every coordinate vector must hold whole atoms and as many as the first one;
// an empty vector is left to the structure record's own check.
void check_coordinate_lengths(const std::map<std::string, std::vector<float>>& xyz_by_name) {
  // Needs a non-empty map, which the constructor asserts before calling.
  const auto& [first_name, first_xyz] = *xyz_by_name.begin();
  for (const auto& [name, xyz] : xyz_by_name) {
    if (xyz.empty()) continue;
    if (xyz.size() % 3 != 0)
      throw std::invalid_argument("DistMatrix: coordinates of '" + name + "' hold " + std::to_string(xyz.size()) +
                                  " values, not three per atom");
    // With an empty first vector there is no length to compare against, so only the
    // multiple-of-three rule applies.
    if (!first_xyz.empty() && xyz.size() != first_xyz.size())
      throw std::invalid_argument("DistMatrix: coordinates of '" + name + "' hold " +
                                  std::to_string(xyz.size() / 3) + " atoms, those of '" + first_name + "' " +
                                  std::to_string(first_xyz.size() / 3));
  }
}

// Turns interleaved floats into separate x, y and z rows of doubles: atom 1 comes from xyz[3],
// xyz[4] and xyz[5].
void widen(const float* xyz, int nb_atoms, double** rows) {
  double* x = rows[0];
  double* y = rows[1];
  double* z = rows[2];
  for (int k = 0; k < nb_atoms; ++k) {
    x[k] = xyz[3 * k];
    y[k] = xyz[3 * k + 1];
    z[k] = xyz[3 * k + 2];
  }
}

}  // namespace

Single& Single::instance() {
  static Single options;
  return options;
}

Single* single = &Single::instance();

// Processor time of this process in clock ticks, not elapsed time; it stands still while the
// process sleeps.
long get_user_plus_system_times() {
  tms usage;
  times(&usage);
  return static_cast<long>(usage.tms_utime + usage.tms_stime);
}

DistMatrix::DistMatrix(std::map<std::string, std::vector<float>> xyz_by_name, float clustering_distance)
    : _diagonal(0.0f),
      _nb_ca_rmsd(0),
      _nb_decided_by_bounds(0),
      _nb_undecided(0),
      _nb_pairs(0),
      _start_time(0),
      _nb_last_refs(3),
      _rows(nullptr),
      _clustering_distance(clustering_distance),
      _has_energies(0.0f),
      _nb_PDBs(xyz_by_name.size()),
      _last_first_index(no_structure_loaded),
      _nb_energies(0),
      _last_ref_decided(0),
      _last_propagation_decided(0),
      _nb_superpositions(0),
      _nb_bound_decisions(0),
      _nb_measured(0),
      _propagation_time(0),
      _comparison_time(0),
      _nb_refs_used(0),
      _rmsd_method(0),
      _strus(nullptr),
      _nb_atoms(0),
      _first_xyz(nullptr),
      _second_xyz(nullptr) {
  // With no structures, the pair count below would wrap and the length check would dereference
  // end().
  assert(_nb_PDBs > 0);
  check_coordinate_lengths(xyz_by_name);

  _strus = new std::vector<Stru*>(_nb_PDBs, nullptr);
  size_t k = 0;
  for (auto& [name, xyz] : xyz_by_name) {
    if (k == 0) {
      // Read before xyz is moved from below; the length check lets this one count size both
      // buffers.
      _nb_atoms = static_cast<int>(xyz.size() / 3);
      _first_xyz = MatInit(3, _nb_atoms);
      _second_xyz = MatInit(3, _nb_atoms);
    }
    (*_strus)[k] = new Stru(new SimPDB(name, std::move(xyz)));
    _all_indices.push_back(static_cast<int>(k));
    ++k;
  }

  // Each unordered pair counts once: 4 structures give 4 * 3 / 2 = 6.
  _nb_pairs = _nb_undecided = static_cast<int>(_nb_PDBs * (_nb_PDBs - 1) / 2);
  _rows = new DistRange*[_nb_PDBs];
  _rows[0] = nullptr;
  // Row i holds the entries for partners 0 to i - 1, so 4 structures get rows of 1, 2 and 3; row 0
  // stays null.
  for (size_t i = 1; i < _nb_PDBs; ++i) _rows[i] = new DistRange[i];

  _ref_candidates = _all_indices;
  _undecided_per_structure.assign(_nb_PDBs, static_cast<int>(_nb_PDBs - 1));
}

DistMatrix::~DistMatrix() {
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    if (_rows != nullptr) delete[] _rows[i];
    if (_strus != nullptr) delete (*_strus)[i];
  }
  delete[] _rows;
  delete _strus;
  MatDestroy(&_first_xyz);
  MatDestroy(&_second_xyz);
}

// Skips the first buffer while it still holds structure i and returns whether it was refilled.
// ca_rmsd records i afterwards, so code that changes _first_xyz elsewhere must also reset
// _last_first_index.
bool DistMatrix::load_pair(size_t i, size_t j) {
  const bool load_first = i != _last_first_index;
  if (load_first) widen((*_strus)[i]->_xyz, _nb_atoms, _first_xyz);
  widen((*_strus)[j]->_xyz, _nb_atoms, _second_xyz);
  return load_first;
}

float DistMatrix::ca_rmsd(size_t i, size_t j) {
  if (i == j) return 0.0f;
  ++_nb_ca_rmsd;
  const bool recompute_first = load_pair(i, j);
  double r = 0.0;
  if (_rmsd_method == 0)
    fast_rmsd(_first_xyz, _second_xyz, _nb_atoms, &r);
  else
    r = rmsd_without_rotation_matrix(_first_xyz, _second_xyz, _nb_atoms, recompute_first, i, j);
  ++_nb_superpositions;
  _last_first_index = i;
  return static_cast<float>(r);
}

void DistMatrix::brute_init() {
  // i stays fixed through the inner loop, so with 4 structures the first buffer is filled 3 times
  // for 6 pairs. Writing i + 1 < _nb_PDBs avoids subtracting from an unsigned count.
  for (size_t i = 0; i + 1 < _nb_PDBs; ++i) {
    for (size_t j = i + 1; j < _nb_PDBs; ++j) {
      const float d = ca_rmsd(i, j);
      // Lowered before the progress line, so the printed count already leaves this pair out.
      --_nb_undecided;
      if (single->output_progress) output_entropy();
      _rows[j][i] = DistRange(d);
    }
  }
}

// get(1, 3) and get(3, 1) both reach _rows[3][1]. Equal indices share the single _diagonal entry,
// so a write through that reference shows for all of them.
DistRange& DistMatrix::get(size_t i, size_t j) {
  if (i < j) return _rows[j][i];
  if (i == j) return _diagonal;
  return _rows[i][j];
}

std::vector<int> DistMatrix::get_all_PDBs_index() { return _all_indices; }

// Builds a neighbour list per candidate, led by the candidate itself, and tracks the longest while
// the lists grow. For candidates 4, 7, 9 with only 4-7 and 7-9 close enough, 4 leads at size 2
// until 7 reaches 3, and the cluster is 7, 4, 9.
void DistMatrix::get_biggest_cluster(const std::vector<int>& candidates, std::vector<int>& cluster,
                                     std::vector<std::vector<int>>& ties) {
  const size_t m = candidates.size();
  if (m == 0) {
    // Nothing left to cluster.
    cluster.clear();
    // Returns before the tie report, which stays available for the first call that has candidates.
    return;
  }
  std::vector<std::vector<int>> neighbours(m);
  for (size_t p = 0; p < m; ++p) neighbours[p].push_back(candidates[p]);

  size_t best = 0;
  // A candidate alone counts as one, so without any close pair the first candidate is the cluster.
  size_t best_size = 1;
  for (size_t p = 0; p + 1 < m; ++p) {
    const int a = candidates[p];
    for (size_t q = p + 1; q < m; ++q) {
      const int b = candidates[q];
      // The limit itself counts as close; the negated form also rejects a NaN bound.
      if (!(_clustering_distance >= get(a, b)._maxi)) continue;
      neighbours[p].push_back(b);
      neighbours[q].push_back(a);
      if (neighbours[p].size() >= neighbours[q].size()) {
        // Strictly greater, so the list that reaches a size first keeps the lead over later
        // equals.
        if (neighbours[p].size() > best_size) {
          best = p;
          best_size = neighbours[p].size();
        }
      } else if (neighbours[q].size() > best_size) {
        best = q;
        best_size = neighbours[q].size();
      }
    }
  }
  cluster = neighbours[best];

  if (first_biggest_cluster) {
    first_biggest_cluster = false;
    // Appended to ties, whose earlier contents stay.
    for (size_t l = 0; l < m; ++l)
      if (l != best && neighbours[l].size() == best_size) ties.push_back(neighbours[l]);
  }
}

size_t DistMatrix::get_nb_PDBs() const { return _nb_PDBs; }

void DistMatrix::set_clustering_distance(float d) { _clustering_distance = d; }

void DistMatrix::output_entropy() {
  const long now = get_user_plus_system_times();
  if (!progress_started) {
    progress_started = true;
    last_printed_tick = _start_time;
  }
  // At most one line per clock tick, however many pairs are finished within it.
  if (now == last_printed_tick) return;
  std::fprintf(single->progress_file, "%ld %d\n", now - static_cast<long>(_start_time), _nb_undecided);
  std::fflush(single->progress_file);
  last_printed_tick = now;
}
