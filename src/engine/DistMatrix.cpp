/*
 * Works out which pairs of structures lie within a clustering distance in RMSD, measuring as few
 * pairs as it can. A constructor loads the structures and opens one interval per pair; smart_init
 * then alternates compare_to_reference, which measures one structure against the others, with
 * fast_propagate, which uses the triangle inequality to decide further pairs, and may end with
 * brute_finish. The steps share the interval table, the undecided counters that drive the loop and
 * the reference choice, and the widened copy of the last first structure. get_biggest_cluster
 * reads the finished intervals. Process-wide flags restrict the first shuffle, the first
 * superposition and the tie report to one use each.
 */
#include "engine/DistMatrix.hh"

#include <sys/times.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "engine/EngineAssert.hh"
#include "engine/SimpPDB.hh"
#include "engine/Stru.hh"
#include "kernels/NeighbourLists.hh"
#include "kernels/qcprot.hh"
#include "kernels/rmsd.hh"

namespace {

// The tick of the last progress line, shared by all matrices; unset until the
// first progress step of the process.
bool progress_started = false;
long last_printed_tick = 0;

// Only the first get_biggest_cluster call of the process reports ties.
bool first_biggest_cluster = true;

// Every coordinate vector must hold whole atoms and as many as the first one;
// an empty vector is left to the structure record's own check.
void check_coordinate_lengths(const std::map<std::string, std::vector<float>>& xyz_by_name) {
  const auto& [first_name, first_xyz] = *xyz_by_name.begin();
  for (const auto& [name, xyz] : xyz_by_name) {
    if (xyz.empty()) continue;
    if (xyz.size() % 3 != 0)
      throw std::invalid_argument("DistMatrix: coordinates of '" + name + "' hold " + std::to_string(xyz.size()) +
                                  " values, not three per atom");
    if (!first_xyz.empty() && xyz.size() != first_xyz.size())
      throw std::invalid_argument("DistMatrix: coordinates of '" + name + "' hold " + std::to_string(xyz.size() / 3) +
                                  " atoms, those of '" + first_name + "' " + std::to_string(first_xyz.size() / 3));
  }
}

// Splits interleaved x, y, z floats into three rows of doubles, the layout the superposition
// kernels take. The rows must already hold nb_atoms values each.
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

// Going through instance() constructs the function-local record before the pointer is set, so the
// two cannot be initialised in the wrong order.
Single* single = &Single::instance();

// The unit is a coarse clock tick, so a short stretch of work can measure as 0. Code that divides
// by a difference of two readings has to check for that first.
long get_user_plus_system_times() {
  tms usage;
  times(&usage);
  return static_cast<long>(usage.tms_utime + usage.tms_stime);
}

void shuffle_with_rand(std::vector<int>& values) {
  // Position k draws from 0 to k, itself included, so an entry may stay in place: at k = 3 the
  // draw is 0, 1, 2 or 3. The order depends on the state of rand(), hence on its seed and on
  // earlier draws.
  for (size_t k = 1; k < values.size(); ++k) std::swap(values[k], values[static_cast<size_t>(std::rand()) % (k + 1)]);
}

// The map is taken by value, so the delegated constructor can move the coordinates out without
// touching the caller's map.
DistMatrix::DistMatrix(std::map<std::string, std::vector<float>> xyz_by_name, float clustering_distance)
    : DistMatrix(xyz_by_name, clustering_distance, false) {}

// Measured in the body of the delegating constructor: the matrix is complete
// by then, so a failure while measuring releases it through the destructor.
DistMatrix::DistMatrix(std::map<std::string, std::vector<float>> xyz_by_name, float clustering_distance,
                       NeighbourLists& neighbours)
    : DistMatrix(xyz_by_name, clustering_distance, true) {
  neighbours = NeighbourLists(_nb_PDBs);
  measure_all_pairs(&neighbours);
  neighbours.complete();
}

DistMatrix::DistMatrix(std::map<std::string, std::vector<float>>& xyz_by_name, float clustering_distance, bool measured)
    : _diagonal(0.0f), _clustering_distance(clustering_distance), _nb_PDBs(xyz_by_name.size()) {
  ENGINE_ASSERT("src/DistMatrix", _nb_PDBs > 0);
  // Comes before the raw allocations below: an exception leaving this constructor does not run the
  // destructor, so whatever was allocated earlier would leak.
  check_coordinate_lengths(xyz_by_name);

  _strus = new std::vector<Stru*>(_nb_PDBs, nullptr);
  size_t k = 0;
  for (auto& [name, xyz] : xyz_by_name) {
    if (k == 0) {
      _nb_atoms = static_cast<int>(xyz.size() / 3);
      _first_xyz = MatInit(3, _nb_atoms);
      _second_xyz = MatInit(3, _nb_atoms);
    }
    (*_strus)[k] = new Stru(new SimPDB(name, std::move(xyz)));
    _all_indices.push_back(static_cast<int>(k));
    ++k;
  }

  // Each unordered pair counts once here but in the per-structure counts of both its members: 5
  // structures give 10 pairs and a count of 4 for each structure.
  _nb_pairs = _nb_undecided = static_cast<int>(_nb_PDBs * (_nb_PDBs - 1) / 2);
  build_interval_block(!measured || measures_pair_by_pair());

  _ref_candidates = _all_indices;
  _undecided_per_structure.assign(_nb_PDBs, static_cast<int>(_nb_PDBs - 1));
}

DistMatrix::~DistMatrix() {
  release_interval_table();
  if (_strus != nullptr)
    for (Stru* stru : *_strus) delete stru;
  delete _strus;
  MatDestroy(&_first_xyz);
  MatDestroy(&_second_xyz);
}

// Leaves _last_first_index alone; the callers set it after their superposition. Code that changes
// the coordinates of the structure held in _first_xyz must also reset that index, or the next call
// with the same i works on the stale copy.
bool DistMatrix::load_pair(size_t i, size_t j) {
  const bool load_first = i != _last_first_index;
  if (load_first) widen((*_strus)[i]->_xyz, _nb_atoms, _first_xyz);
  widen((*_strus)[j]->_xyz, _nb_atoms, _second_xyz);
  return load_first;
}

// Measures without reading or writing the interval table, so storing the result and adjusting the
// undecided counts is up to the caller. Loops run faster with the fixed structure as i, because it
// is then widened only once.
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

// Only the lower triangle is stored, so both argument orders give a reference to the same
// interval. All diagonal requests share the single _diagonal, so writing through get(i, i) would
// change it for every structure.
DistRange& DistMatrix::get(size_t i, size_t j) {
  if (i < j) return _rows[j][i];
  if (i == j) return _diagonal;
  return _rows[i][j];
}

std::vector<int> DistMatrix::get_all_PDBs_index() { return _all_indices; }

void DistMatrix::get_biggest_cluster(const std::vector<int>& candidates, std::vector<int>& cluster,
                                     std::vector<std::vector<int>>& ties) {
  const size_t m = candidates.size();
  if (m == 0) {
    // Nothing left to cluster.
    cluster.clear();
    // Returning here leaves ties untouched and does not use up the one tie report of the process.
    return;
  }
  std::vector<std::vector<int>> neighbours(m);
  for (size_t p = 0; p < m; ++p) neighbours[p].push_back(candidates[p]);

  size_t best = 0;
  size_t best_size = 1;
  for (size_t p = 0; p + 1 < m; ++p) {
    const int a = candidates[p];
    for (size_t q = p + 1; q < m; ++q) {
      const int b = candidates[q];
      // A pair counts only when its upper bound is within the distance. A pair still open, with an
      // upper bound beyond it, is treated as not neighbouring.
      if (!(_clustering_distance >= get(a, b)._maxi)) continue;
      neighbours[p].push_back(b);
      neighbours[q].push_back(a);
      // best moves only on a strictly larger size, so among equally big lists the first to reach
      // that size in this scan wins, and p wins when both sides reach it on the same pair. For
      // candidates 4, 7, 9 with 4-7 and 4-9 close, the lists end as {4, 7, 9}, {7, 4} and {9, 4},
      // and the first is returned.
      if (neighbours[p].size() >= neighbours[q].size()) {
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
    // Starting from the matrix's start time means that a step within that same tick prints
    // nothing.
    last_printed_tick = _start_time;
  }
  // At most one line per tick: steps that fall in an already printed tick are dropped, however
  // many pairs they decided.
  if (now == last_printed_tick) return;
  std::fprintf(single->progress_file, "%ld %d\n", now - static_cast<long>(_start_time), _nb_undecided);
  std::fflush(single->progress_file);
  last_printed_tick = now;
}

// Distance ranges and bound propagation.

bool is_shorter(std::pair<float, size_t> a, std::pair<float, size_t> b) { return a.first < b.first; }

bool is_shorter_p_pf(std::pair<std::pair<size_t, size_t>, float> a, std::pair<std::pair<size_t, size_t>, float> b) {
  return a.second < b.second;
}

bool has_less_entropy(std::pair<int, size_t> a, std::pair<int, size_t> b) { return a.first < b.first; }

bool has_lower_avg_RMSD(std::pair<double, size_t> a, std::pair<double, size_t> b) { return a.first < b.first; }

void DistMatrix::set(size_t i, size_t j, float d) {
  if (i == j) return;
  get(i, j) = DistRange(d);
}

// stored must be the table entry of {i, j}. The counters move only on the change from undecided to
// decided, so a pair offered again is not counted twice. _nb_decided_by_bounds is a running total,
// while _nb_bound_decisions is set back by smart_init whenever it computes a rate. A candidate
// that decides nothing may still tighten the interval.
void DistMatrix::update_if_necessary(size_t i, size_t j, DistRange& stored, const DistRange& candidate) {
  if (!stored._decided && candidate._decided) {
    stored = candidate;
    --_undecided_per_structure[i];
    --_undecided_per_structure[j];
    ++_nb_decided_by_bounds;
    --_nb_undecided;
    ++_nb_bound_decisions;
    if (single->output_progress) output_entropy();
  }
  if (is_sharper(candidate, stored)) stored = candidate;
}

// Stores the measured distance but leaves the undecided counts and the progress trace alone,
// unlike get_or_measure.
float DistMatrix::get_or_compute(size_t i, size_t j) {
  const DistRange& range = get(i, j);
  if (range.is_exact()) return range._mini;
  const float d = ca_rmsd(i, j);
  set(i, j, d);
  return d;
}

float DistMatrix::get_or_measure(size_t i, size_t j) {
  // range refers to the table entry itself, so its _decided must be read before set overwrites it.
  const DistRange& range = get(i, j);
  if (range.is_exact()) return range._mini;
  const float d = ca_rmsd(i, j);
  // A pair already decided by bounds was counted when it was decided.
  if (!range._decided) --_nb_undecided;
  if (single->output_progress) output_entropy();
  set(i, j, d);
  return d;
}

// Besides returning the RMSD, this overwrites the stored coordinates of structure j with the
// superimposed ones. Once all structures are laid onto one reference, upper_bound_carmsd compares
// them in a common orientation and tends to give tighter bounds.
float DistMatrix::superimposeAndReplace(size_t i, size_t j) {
  load_pair(i, j);
  double r = 0.0;
  RMSDAndReplace(_first_xyz, _second_xyz, _nb_atoms, &r, (*_strus)[j]->_xyz);
  _last_first_index = i;
  ++_nb_superpositions;
  return static_cast<float>(r);
}

// The deviation of the coordinates as they stand. The best superposition can only lower it, so the
// result is never below the RMSD. Two atoms that are 3 and 4 apart give sqrt((9 + 16) / 2), about
// 3.54.
float DistMatrix::upper_bound_carmsd(int i, int j) {
  const float* a = (*_strus)[i]->_xyz;
  const float* b = (*_strus)[j]->_xyz;
  double sum = 0.0;
  for (int k = 0; k < 3 * _nb_atoms; ++k) {
    const double difference = static_cast<double>(a[k]) - b[k];
    sum += difference * difference;
  }
  return static_cast<float>(std::sqrt(sum / _nb_atoms));
}

// Rotation about the origin keeps each atom's distance from it, so atoms at distances 5 and 3 stay
// at least 2 apart in any orientation. This holds as a bound on the RMSD only because the
// coordinates are centred.
float DistMatrix::lower_bound_carmsd(int i, int j) {
  Stru& first = *(*_strus)[i];
  Stru& second = *(*_strus)[j];
  first.init_lower_bound_carmsd(_nb_atoms);
  second.init_lower_bound_carmsd(_nb_atoms);
  double sum = 0.0;
  for (int k = 0; k < _nb_atoms; ++k) {
    const double difference = static_cast<double>(first._norms[k]) - second._norms[k];
    sum += difference * difference;
  }
  return static_cast<float>(std::sqrt(sum / _nb_atoms));
}

// Applies the triangle inequality through ref with whole intervals, so the distances to ref need
// not be exact. With ref-i in [5, 6] and ref-j in [1, 2], the pair lies in [3, 8] and is decided
// as apart for a clustering distance of 2. Neither i nor j is ref, so the updates never change the
// intervals being read from.
void DistMatrix::propagate(size_t ref) {
  const long t0 = get_user_plus_system_times();
  const int u0 = _nb_undecided;
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    if (i == ref || _undecided_per_structure[i] <= 0) continue;
    const DistRange& to_i = get(ref, i);
    const float f = to_i._mini;
    const float g = to_i._maxi;
    for (size_t j = i + 1; j < _nb_PDBs; ++j) {
      if (j == ref || _undecided_per_structure[j] <= 0) continue;
      const DistRange& to_j = get(ref, j);
      const float l = to_j._mini;
      const float m = to_j._maxi;
      DistRange& stored = get(i, j);
      const float lower = std::max(std::max(f - m, l - g), stored._mini);
      const float upper = std::min(m + g, stored._maxi);
      update_if_necessary(i, j, stored, DistRange(lower, upper, _clustering_distance));
    }
  }
  _propagation_time += static_cast<int>(get_user_plus_system_times() - t0);
  _last_propagation_decided = static_cast<unsigned int>(u0 - _nb_undecided);
}

// Takes _mini as the distance to ref, so those distances must be exact, as compare_to_reference
// leaves them. Sorting lets both scans stop early. With distances 1, 2, 4, 9 and t = 3, the sum 1
// + 2 makes one pair neighbours, 9 - 1, 9 - 2 and 9 - 4 separate three pairs, and 4 - 1 and 4 - 2
// leave two open.
void DistMatrix::fast_propagate(size_t ref) {
  const long t0 = get_user_plus_system_times();
  const int u0 = _nb_undecided;
  std::vector<std::pair<float, size_t>> by_distance;
  for (size_t k = 0; k < _nb_PDBs; ++k)
    if (k != ref && _undecided_per_structure[k] > 0) by_distance.emplace_back(get(ref, k)._mini, k);
  std::sort(by_distance.begin(), by_distance.end(), is_shorter);
  const size_t s = by_distance.size();
  const float t = _clustering_distance;

  // An empty list has no smallest distance to read, and s - 1 would wrap around in the second
  // scan.
  if (s > 0) {
    // Pairs whose distances to the reference sum to at most t are neighbours.
    for (size_t p = 0; p + 1 < s; ++p) {
      const auto [d_p, k_p] = by_distance[p];
      // Both terms only grow with p, so no later pair can fit within t either.
      if (d_p + by_distance[p + 1].first > t) break;
      for (size_t q = p + 1; q < s && d_p + by_distance[q].first <= t; ++q) {
        const size_t k_q = by_distance[q].second;
        DistRange& stored = get(k_p, k_q);
        update_if_necessary(k_p, k_q, stored, DistRange(stored._mini, d_p + by_distance[q].first, t));
      }
    }
    // Pairs whose distances to the reference differ by more than t are not.
    const float d_min = by_distance[0].first;
    for (size_t p = s - 1; p >= 1; --p) {
      const auto [d_p, k_p] = by_distance[p];
      // d_min gives the largest difference for this p, and smaller p have smaller distances, so
      // nothing further down can exceed t.
      if (d_p - d_min <= t) break;
      for (size_t q = 0; q < p && d_p - by_distance[q].first > t; ++q) {
        const size_t k_q = by_distance[q].second;
        DistRange& stored = get(k_p, k_q);
        update_if_necessary(k_p, k_q, stored, DistRange(d_p - by_distance[q].first, stored._maxi, t));
      }
    }
  }
  _propagation_time += static_cast<int>(get_user_plus_system_times() - t0);
  _last_propagation_decided = static_cast<unsigned int>(u0 - _nb_undecided);
}

// Reference picking and exact initialisation.

namespace {

// The pool is shuffled once per process, by the first reference picked with
// strategy 0 or 2; only the first reference comparison of the process
// superimposes the structures onto its reference.
bool first_reference_pick = true;
bool first_reference_comparison = true;

[[noreturn]] void no_more_reference() {
  std::cout << "error: no more reference available" << std::endl;
  std::exit(1);
}

int take_last(std::vector<int>& pool) {
  if (pool.empty()) no_more_reference();
  const int last = pool.back();
  pool.pop_back();
  return last;
}

// total must not be zero. smart_init calls this only while pairs are undecided, so there is at
// least one pair.
float percent_of(int pairs, int total) { return 100.0f * static_cast<float>(pairs) / static_cast<float>(total); }

}  // namespace

int cstring_to_strategy(const char* text) {
  struct Strategy {
    const char* text;
    int code;
    const char* message;
  };
  static const Strategy strategies[] = {
      {"seq", 3, "using sequential reference picking"},
      {"maxdiff", 0, "using max_diff reference picking"},
      {"rand", 2, "using random reference picking"},
      {"maxent", 1, "using max entropy reference picking"},
  };
  for (const Strategy& strategy : strategies) {
    if (std::string(text) == strategy.text) {
      std::cout << strategy.message << std::endl;
      return strategy.code;
    }
  }
  std::cout << "error: unsupported strategy: " << text << std::endl;
  std::exit(1);
}

size_t DistMatrix::get_next_reference() {
  ++_nb_refs_used;
  switch (single->strategy) {
    // The pool starts as 0 to n-1 and is emptied from the back, so sequential picking goes
    // downwards: four structures give 3, 2, 1, 0.
    case 3:
      return static_cast<size_t>(take_last(_ref_candidates));
    case 2:
      if (first_reference_pick) {
        first_reference_pick = false;
        shuffle_with_rand(_ref_candidates);
      }
      return static_cast<size_t>(take_last(_ref_candidates));
    case 1:
      return get_highest_entropy_index();
    case 0: {
      if (first_reference_pick) {
        first_reference_pick = false;
        shuffle_with_rand(_ref_candidates);
      }
      // Of the next three pool entries, the one farthest from the latest
      // references in summed distance; the earliest examined on equal sums.
      double best = 0.0;
      size_t chosen = 0;
      std::vector<int> examined;
      // Every examined entry leaves the pool, whether chosen or not. Summed distances of 4.5, 6.0
      // and 6.0 choose the second entry. Until _nb_last_refs references are remembered, the first
      // entry is taken without measuring.
      while (examined.size() < 3) {
        const int candidate = take_last(_ref_candidates);
        examined.push_back(candidate);
        if (_last_refs.size() < _nb_last_refs) {
          chosen = examined.size() - 1;
          break;
        }
        double sum = 0.0;
        for (int reference : _last_refs) {
          // Past references have left the pool, so candidate and reference differ and this is
          // never the shared diagonal.
          DistRange& range = get(candidate, reference);
          if (range.is_exact()) {
            sum += range._mini;
            continue;
          }
          const float d = ca_rmsd(candidate, reference);
          // A pair already decided by bounds was counted when it was decided.
          if (!range._decided) --_nb_undecided;
          if (single->output_progress) output_entropy();
          range = DistRange(d);
          sum += d;
        }
        if (sum > best) {
          chosen = examined.size() - 1;
          best = sum;
        }
      }
      if (_ref_candidates.empty()) no_more_reference();
      const int reference = examined[chosen];
      if (_last_refs.size() == _nb_last_refs) _last_refs.pop_front();
      _last_refs.push_back(reference);
      return static_cast<size_t>(reference);
    }
    default:
      std::cout << "error: unsupported strategy: " << single->strategy << std::endl;
      std::exit(1);
  }
}

size_t DistMatrix::compare_to_reference() {
  // Clock and count are read before the reference is picked, because strategy 0 may itself measure
  // pairs; these go into _comparison_time and _last_ref_decided as well.
  const long t0 = get_user_plus_system_times();
  const int u0 = _nb_undecided;
  const size_t ref = get_next_reference();
  // The superimposed coordinates serve the unsuperimposed upper bound, so they are not produced
  // when that bound is switched off.
  const bool superimpose = first_reference_comparison && !single->no_upper_bound;
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    if (i == ref) continue;
    DistRange& range = get(ref, i);
    // Pairs decided by bounds but not exact are still measured: fast_propagate needs the exact
    // distance from ref to every structure it uses.
    if (range.is_exact()) continue;
    const float d = superimpose ? superimposeAndReplace(ref, i) : ca_rmsd(ref, i);
    if (!range._decided) {
      --_nb_undecided;
      --_undecided_per_structure[i];
      --_undecided_per_structure[ref];
      ++_nb_measured;
      if (single->output_progress) output_entropy();
    }
    range = DistRange(d);
  }
  first_reference_comparison = false;
  _comparison_time += static_cast<int>(get_user_plus_system_times() - t0);
  _last_ref_decided = u0 - _nb_undecided;
  if (single->output_snapshots) output_snapshot();
  return ref;
}

void DistMatrix::smart_init() {
  if (single->output_snapshots) output_snapshot();
  float rate_measure = 0.0f;
  float rate_propagate = 0.0f;
  bool rates_known = false;
  bool switched = false;
  while (_nb_undecided >= 1) {
    const size_t ref = compare_to_reference();
    fast_propagate(ref);
    if (single->output_snapshots) output_snapshot();
    // Waits until both times are nonzero, which also rules out a division by zero. The propagation
    // figures are then cleared, so that rate covers the steps since the last reading, while the
    // measuring rate covers all comparisons so far. 400 decisions in 2 ticks against 3000 measured
    // pairs in 10 gives 200 against 300 per tick, which favours measuring directly.
    if (_propagation_time > 0 && _comparison_time > 0) {
      rate_propagate = static_cast<float>(_nb_bound_decisions) / static_cast<float>(_propagation_time);
      _propagation_time = 0;
      _nb_bound_decisions = 0;
      rate_measure = static_cast<float>(_nb_measured) / static_cast<float>(_comparison_time);
      rates_known = true;
    }
    if (single->auto_switch_to_brute && rates_known && rate_measure >= rate_propagate) {
      std::cout << "smart init decided:   " << percent_of(_nb_pairs - _nb_undecided, _nb_pairs) << " %\n";
      if (single->fix_ranges_before_brute) {
        const int before = _nb_undecided;
        brute_fix_ranges();
        std::cout << "brute_fix_ranges decided: " << percent_of(before - _nb_undecided, _nb_pairs) << " %\n";
      }
      // Read again after brute_fix_ranges, so that the two printed percentages do not overlap.
      const int before = _nb_undecided;
      brute_finish();
      std::cout << "brute_finish decided: " << percent_of(before - _nb_undecided, _nb_pairs) << " %\n";
      switched = true;
    }
  }
  if (!switched) std::cout << "WARNING: did not switch to brute\n";
  std::cout << "nb ref used: " << _nb_refs_used << std::endl;
}

// Tightens each open pair through every third structure, so the cost can grow with the cube of the
// number of structures. Intervals narrowed early in the pass already help the pairs that follow.
void DistMatrix::brute_fix_ranges() {
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    for (size_t k = i + 1; k < _nb_PDBs; ++k) {
      DistRange& stored = get(i, k);
      if (stored._decided) continue;
      float lower = stored._mini;
      float upper = stored._maxi;
      for (size_t m = 0; m < _nb_PDBs; ++m) {
        if (m == i || m == k) continue;
        const DistRange& a = get(i, m);
        const DistRange& b = get(k, m);
        lower = std::max({lower, b._mini - a._maxi, a._mini - b._maxi});
        upper = std::min(upper, a._maxi + b._maxi);
      }
      update_if_necessary(i, k, stored, DistRange(lower, upper, _clustering_distance));
    }
  }
}

// Tries the two bounds before paying for a superposition. With t = 2, a lower bound of 2.5 settles
// the pair as apart, an upper bound of 1.8 as neighbours, and anything else is measured. It
// touches no undecided counter; brute_finish lowers _nb_undecided itself.
void DistMatrix::decide_directly(size_t i, size_t j, DistRange& stored) {
  const float t = _clustering_distance;
  const float lower = single->no_lower_bound ? 0.0f : lower_bound_carmsd(static_cast<int>(i), static_cast<int>(j));
  if (lower > t) {
    stored = DistRange(lower, stored._maxi, t);
    return;
  }
  const float upper =
      single->no_upper_bound ? DistRange::ABSOLUTE_MAX() : upper_bound_carmsd(static_cast<int>(i), static_cast<int>(j));
  if (upper <= t)
    stored = DistRange(stored._mini, upper, t);
  else
    stored = DistRange(ca_rmsd(i, j));
}

void DistMatrix::brute_finish() {
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    for (size_t j = i + 1; j < _nb_PDBs; ++j) {
      DistRange& stored = get(i, j);
      if (stored._decided) continue;
      decide_directly(i, j, stored);
      --_nb_undecided;
      if (single->output_progress) output_entropy();
    }
    if (single->output_snapshots) output_snapshot();
  }
}

void DistMatrix::smart_init_with_sets(int nb_refs) {
  const float t = _clustering_distance;
  // A negative number of references counts as none, and the method then returns without deciding
  // anything.
  const size_t k = nb_refs > 0 ? static_cast<size_t>(nb_refs) : 0;
  std::vector<bool> is_reference(_nb_PDBs, false);
  std::vector<std::vector<float>> to_reference(_nb_PDBs, std::vector<float>(k, 0.0f));
  std::vector<std::vector<std::pair<float, size_t>>> by_distance(k);
  for (size_t r = 0; r < k; ++r) {
    const size_t ref = get_next_reference();
    is_reference[ref] = true;
    for (size_t s = 0; s < _nb_PDBs; ++s) {
      if (s == ref) continue;
      const float d = ca_rmsd(ref, s);
      get(ref, s) = DistRange(d);
      to_reference[s][r] = d;
      by_distance[r].emplace_back(d, s);
    }
    std::sort(by_distance[r].begin(), by_distance[r].end(), is_shorter);
  }
  if (k == 0) return;

  for (size_t i = 0; i < _nb_PDBs; ++i) {
    if (is_reference[i]) continue;
    // Only structures within t of i's distance to every reference can be
    // within t of i.
    std::vector<size_t> candidates;
    for (size_t r = 0; r < k; ++r) {
      const float d = to_reference[i][r];
      std::vector<size_t> ring;
      for (const auto& [distance, s] : by_distance[r]) {
        // by_distance is ascending, so entries below the ring are skipped and the first one above
        // it ends the scan. With d = 5 and t = 2 the ring keeps distances from 3 to 7.
        if (distance < d - t) continue;
        if (distance > d + t) break;
        if (s != i) ring.push_back(s);
      }
      // The ring arrives in distance order, but intersect searches by binary search and needs
      // ascending indices. Its output is ascending too, so candidates stays valid for the next
      // round.
      sort(ring);
      if (r == 0) {
        candidates = std::move(ring);
      } else {
        std::vector<size_t> common;
        intersect(ring, candidates, common);
        candidates = std::move(common);
      }
    }
    sort(candidates);
    // Pairs missing from candidates are more than t apart, but their stored intervals are not
    // updated here.
    for (size_t j : candidates) {
      DistRange& stored = get(i, j);
      if (!stored._decided) decide_directly(i, j, stored);
    }
  }
}

// Returns the lowest index among structures with equally many open pairs, and 0 when no pair is
// open.
size_t DistMatrix::get_highest_entropy_index() {
  size_t best = 0;
  int most = 0;
  for (size_t i = 0; i < _nb_PDBs; ++i) {
    if (_undecided_per_structure[i] > most) {
      most = _undecided_per_structure[i];
      best = i;
    }
  }
  return best;
}

void DistMatrix::only_rank() {
  // The map constructors do not fill _names, so matrices built from coordinates end up here.
  if (_names.size() < _nb_PDBs) throw std::logic_error("only_rank: the structures of this matrix have no names");
  for (size_t i = 1; i < _nb_PDBs; ++i) {
    const float d = ca_rmsd(0, i);
    std::cerr << _names[i] << ':' << d << std::endl;
  }
}

void sort(std::vector<size_t>& v) { std::sort(v.begin(), v.end()); }

// Both inputs must be sorted ascending. Walking the shorter set and searching the longer keeps the
// number of steps low, and matches are appended in ascending order without clearing out: {2, 5, 9}
// and {1, 2, 3, 9} add 2 and 9.
void intersect(std::vector<size_t>& a, std::vector<size_t>& b, std::vector<size_t>& out) {
  const std::vector<size_t>& shorter = b.size() < a.size() ? b : a;
  const std::vector<size_t>& longer = b.size() < a.size() ? a : b;
  for (size_t value : shorter)
    if (std::binary_search(longer.begin(), longer.end(), value)) out.push_back(value);
}
