#pragma once

// The exact clustering engine: the interval table DistMatrix with its
// operations, the engine's process-wide options record Single, and its small
// utilities (CPU time, the rand-driven shuffle).

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/DistRange.hh"

class NeighbourLists;
class Stru;

// The engine's process-wide options. Zero at start-up; nothing on the
// command-line road sets it, so every flag is false, there is no progress
// stream and the reference-picking strategy is 0.
class Single {
public:
  static Single& instance();

  Single() = default;
  ~Single() = default;
  // Copying yields a fresh record and assigning changes nothing: the options
  // live in the one instance.
  Single(const Single&) {}
  Single& operator=(const Single&) { return instance(); }

  bool reserved_flag_0 = false;  // flags 0-2, 5 and 9-11 are not read by the engine
  bool reserved_flag_1 = false;
  bool reserved_flag_2 = false;
  bool output_progress = false;       // write the progress trace to progress_file
  bool auto_switch_to_brute = false;  // smart_init may switch to deciding pairs directly
  bool reserved_flag_5 = false;
  bool fix_ranges_before_brute = false;  // brute_fix_ranges before that switch
  bool no_lower_bound = false;           // skip the atom-norm lower bound
  bool no_upper_bound = false;           // skip the unsuperimposed upper bound
  bool reserved_flag_9 = false;
  bool reserved_flag_10 = false;
  bool reserved_flag_11 = false;
  bool no_matrix = false;         // keep no interval table
  bool use_bond_vectors = false;  // compare CA-to-CA bond directions
  bool output_snapshots = false;  // a snapshot file after each reference step
  bool use_qcp = false;           // list-file matrices measure by QCP
  FILE* progress_file = nullptr;  // written and flushed, never opened or closed here
  int strategy = 0;               // reference-picking strategy code
};

extern Single* single;

// CPU time of the process, user plus system, in clock ticks.
long get_user_plus_system_times();

// Random shuffle driven by rand(): every position from the second on is
// swapped with a position drawn among it and the ones before.
void shuffle_with_rand(std::vector<int>& values);

// Pairwise RMSD intervals of n structures with the same number of atoms, and
// the exact clustering engine built on them. Structures are numbered 0 to n-1;
// the interval of {i, j}, j < i, is _rows[i][j].
class DistMatrix {
public:
  // _last_first_index while no structure is loaded in _first_xyz.
  static constexpr unsigned long no_structure_loaded = static_cast<unsigned long>(-1);

  // Structure k is the k-th key of the map; coordinates are three floats per
  // atom, centred at the origin. Every pair starts undecided.
  DistMatrix(std::map<std::string, std::vector<float>> xyz_by_name, float clustering_distance);
  // The same matrix with every pair measured as brute_init measures it, and,
  // for every structure, the structures within the clustering distance of it
  // listed in neighbours (replacing its contents). Each interval is written
  // once, as it is measured.
  DistMatrix(std::map<std::string, std::vector<float>> xyz_by_name, float clustering_distance,
             NeighbourLists& neighbours);
  // One structure per line of a list file (a PDB path, optionally ':'-separated
  // energies); every pair starts undecided. A list or structure file that the
  // engine refuses ends the process; read_list_file raises
  // StructureFileError (engine/SimpPDB.hh) for it instead.
  DistMatrix(const char* list_file, float clustering_distance, clock_t start_time);
  static std::unique_ptr<DistMatrix> read_list_file(const char* list_file, float clustering_distance,
                                                    clock_t start_time);
  // PDB files without interval table, clustered by single linkage into clusters.
  DistMatrix(const std::vector<std::string>& paths, int nb_clusters, std::map<size_t, std::vector<size_t>>& clusters);
  virtual ~DistMatrix();

  DistMatrix(const DistMatrix&) = delete;
  DistMatrix& operator=(const DistMatrix&) = delete;

  // Distance matrix over coordinate sets.
  void brute_init();
  float ca_rmsd(size_t i, size_t j);
  DistRange& get(size_t i, size_t j);
  std::vector<int> get_all_PDBs_index();
  // The candidate with most neighbours within the clustering distance, first
  // in cluster, followed by its neighbours in candidate order. Only on the
  // first call in the process are the equally big lists appended to ties.
  void get_biggest_cluster(const std::vector<int>& candidates, std::vector<int>& cluster,
                           std::vector<std::vector<int>>& ties);
  size_t get_nb_PDBs() const;
  void set_clustering_distance(float d);
  // One step of the progress trace.
  void output_entropy();

  // Distance ranges and bound propagation.
  void set(size_t i, size_t j, float d);
  void update_if_necessary(size_t i, size_t j, DistRange& stored, const DistRange& candidate);
  float get_or_compute(size_t i, size_t j);
  float get_or_measure(size_t i, size_t j);
  float superimposeAndReplace(size_t i, size_t j);
  float upper_bound_carmsd(int i, int j);
  float lower_bound_carmsd(int i, int j);
  void propagate(size_t ref);
  void fast_propagate(size_t ref);

  // Reference picking and exact initialisation.
  size_t get_next_reference();
  size_t compare_to_reference();
  void smart_init();
  void smart_init_with_sets(int nb_refs);
  void brute_fix_ranges();
  void brute_finish();
  size_t get_highest_entropy_index();
  void only_rank();

  // Structure list input.
  std::string* resolve(size_t i);
  float resolve_energy(size_t i, size_t k);
  bool has_energies() const;
  size_t get_nb_energies() const;

  // Clustering analyses and sampling.
  void single_linkage_agglomerative(int nb_clusters, std::map<size_t, std::vector<size_t>>& clusters);
  void find_neighbors(float d, size_t self, const std::vector<std::pair<float, size_t>>& ref_dists,
                      std::vector<size_t>& out);
  float find_threshold(float fraction, float quantile);
  float sample(std::vector<float>& out);
  float rand_sample_avg_rmsd();
  float find_clustering_distance(float cutoff_ratio, float bin_width, float* median_out);
  float compute_packing(const std::vector<int>& members);
  void estimate_packing(const std::vector<int>& members, double* lo_avg, double* hi_avg);
  float compute_D(const std::vector<int>& members);
  float compute_D_ovrin(const std::vector<int>& members);
  void display_energy(std::ostream& out, const std::vector<int>& members);

  // Matrix dumps.
  void txt_dump();
  void csv_dump();
  void dump_neighbors();
  void output_snapshot();
  void output_avg_RMSD_to_all();
  void sample_and_output(int count);

  DistRange _diagonal;
  int _nb_ca_rmsd = 0;
  int _nb_decided_by_bounds = 0;
  int _nb_undecided = 0;
  int _nb_pairs = 0;
  clock_t _start_time = 0;
  unsigned long _nb_last_refs = 3;
  DistRange** _rows = nullptr;
  float _clustering_distance = 0.0f;
  float _has_energies = 0.0f;
  unsigned long _nb_PDBs = 0;
  unsigned long _last_first_index = no_structure_loaded;
  unsigned long _nb_energies = 0;
  int _last_ref_decided = 0;
  unsigned int _last_propagation_decided = 0;
  int _nb_superpositions = 0;
  int _nb_bound_decisions = 0;
  int _nb_measured = 0;
  int _propagation_time = 0;
  int _comparison_time = 0;
  int _nb_refs_used = 0;
  int _rmsd_method = 0;
  std::vector<Stru*>* _strus = nullptr;
  std::vector<int> _all_indices;
  std::vector<int> _undecided_per_structure;
  std::vector<int> _ref_candidates;
  std::deque<int> _last_refs;
  std::vector<std::vector<float>> _energies;
  std::vector<std::string> _names;
  int _nb_atoms = 0;
  double** _first_xyz = nullptr;
  double** _second_xyz = nullptr;

private:
  // Nothing loaded yet.
  DistMatrix(float clustering_distance, clock_t start_time);
  // The structures of a list file, as the list constructor describes them.
  void load_list(const char* list_file);

  // The structures and counters of a map constructor; the interval table is
  // built undecided unless every pair is to be measured at once (measured)
  // by the threads, which construct each interval as they measure it.
  DistMatrix(std::map<std::string, std::vector<float>>& xyz_by_name, float clustering_distance, bool measured);

  // The interval table: row pointers into one block of intervals, which the
  // worker threads construct undecided when asked, so that its pages are
  // first touched in parallel; a released block is kept for the next table of
  // the same size. Tables built row by row (null block) are released row by
  // row.
  void build_interval_block(bool construct_undecided);
  void release_interval_table();
  // Whether brute_init measures one pair after another on this thread, as
  // QCP and the progress trace need.
  bool measures_pair_by_pair() const;
  // Every pair measured and stored exactly; with neighbours, each row's
  // neighbours are handed to it. On all threads every interval is
  // constructed afresh, so the block need not hold constructed ones.
  void measure_all_pairs(NeighbourLists* neighbours);

  DistRange* _interval_block = nullptr;

  // Widens structure i into _first_xyz, unless it is there already, and
  // structure j into _second_xyz. True when structure i had to be loaded.
  bool load_pair(size_t i, size_t j);
  // Decides an open pair by the atom-norm lower bound, else by the
  // unsuperimposed upper bound, else by measuring, as the options allow.
  void decide_directly(size_t i, size_t j, DistRange& stored);
};

// Strict "less than" on the compared member, for sorting.
bool is_shorter(std::pair<float, size_t> a, std::pair<float, size_t> b);
bool is_shorter_p_pf(std::pair<std::pair<size_t, size_t>, float> a, std::pair<std::pair<size_t, size_t>, float> b);
bool has_less_entropy(std::pair<int, size_t> a, std::pair<int, size_t> b);
bool has_lower_avg_RMSD(std::pair<double, size_t> a, std::pair<double, size_t> b);

// The strategy code of "seq", "maxdiff", "rand" or "maxent", announced on
// standard output; any other text ends the process.
int cstring_to_strategy(const char* text);

// Index sets: ascending sort, and the elements of the shorter sorted set that
// also occur in the other, appended to out.
void sort(std::vector<size_t>& v);
void intersect(std::vector<size_t>& a, std::vector<size_t>& b, std::vector<size_t>& out);

// Small numeric utilities: median of sorted values, mean, a random index in
// [lo, hi) for lo = 0 from rand(), ascending sort.
float median(std::vector<float>& v);
float average(std::vector<float>& v);
size_t rand_between(size_t lo, size_t hi);
void sort(std::vector<float>& v);

// Option lookup in a command line: the element after the first one equal to a
// name (empty when absent or last), and whether a name occurs.
std::string get_option(int argc, char** argv, std::string name);
std::string get_option(int argc, char** argv, std::string name, std::string other_name);
bool contains(int argc, char** argv, std::string name);
bool contains(int argc, char** argv, std::string name, std::string other_name);
