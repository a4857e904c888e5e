#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/pose/Pose.hh"

class FragmentCluster;

// One fragment of a fragment file, read from its residue lines. A residue
// line holds eight columns separated by blanks: source structure id, chain,
// residue number, residue letter, secondary-structure letter, and phi, psi
// and omega in degrees. Once as many lines as the window has residues are
// read, the fragment holds a centroid pose of its sequence with those
// torsions.
class KelvoraFragment {
public:
  KelvoraFragment() = default;
  // Reads the fragment's first line (nothing at all from an empty or blank
  // one). The structure id is kept in upper case; a chain "-" or "_" is
  // kept as "A". Raises std::invalid_argument naming the line when it does
  // not hold the eight columns.
  KelvoraFragment(int position, const std::string& line, int window_size, bool is_top25);
  KelvoraFragment(int position, const std::string& line, int window_size, bool is_top25, std::string tag,
                  int rsd_count);

  // Reads a further line: its letters and torsions are appended, its first
  // three columns are checked and dropped. Builds the pose when the line
  // completes the window. Raises std::invalid_argument naming the line when
  // it does not hold the eight columns, and the platform's error when the
  // sequence holds a letter that is not an amino acid.
  void parse_line(const std::string& line);

  // CA-RMSD of the fragment's pose to residues 1..window of reference.
  void carmsd(const core::pose::Pose& reference);
  // Appends the CA-RMSD to the list of the fragment's position; the second
  // form only for a fragment flagged as one of the top 25.
  void collect_carmsd(std::map<int, std::list<float>>& values) const;
  void collect_top25_carmsd(std::map<int, std::list<float>>& values) const;

  // One line on standard output: id, chain, position, first and last
  // residue, window, sequence, secondary structure, CA-RMSD and the flag.
  void print2stdoutput() const;
  // rsd_count as decimal text: the key of the fragment's pose in Residues.
  std::string get_rsd_count() const;

  const core::pose::Pose& pose() const { return pose_; }
  float get_carmsd() const { return carmsd_; }

private:
  // False, reading nothing, for a line without columns.
  bool read_first_line(int position, const std::string& line, int window_size, bool is_top25);
  void build_pose();

  int position_ = 0;
  std::string pdb_id_;
  std::string chain_;
  int start_residue_ = 0;
  int end_residue_ = 0;
  int window_size_ = 0;
  std::vector<float> psi_;
  std::vector<float> phi_;
  std::vector<float> omega_;
  std::string sequence_;
  std::string secondary_structure_;
  float carmsd_ = 0.0f;
  core::pose::Pose pose_;
  bool is_top25_ = false;
  std::string tag_;
  int rsd_count_ = 0;
};

// Fragments grouped by residue position, each position's in the order added.
class Residues {
public:
  Residues() = default;
  Residues(int position, const KelvoraFragment& fragment);

  void add(int position, const KelvoraFragment& fragment);

  // The poses of a position's fragments keyed by get_rsd_count (a later
  // fragment replaces an earlier one of the same key). A position without
  // fragments gives none and is entered with an empty list.
  std::map<std::string, core::pose::Pose> get_poses(int position);
  // The CA-RMSDs of a position's fragments, keyed as get_poses keys them.
  std::map<std::string, float> get_carmsd_native(int position) const;

  // A cluster report block of a position's fragments: every cluster with its
  // members and their distances to the centre, and with each member the
  // value carmsd holds under "1" (0 when it holds none) unless carmsd is
  // empty. Leaves out in fixed notation with 3 decimals.
  void write_cluster_info(std::ostream& out, FragmentCluster& cluster, const std::map<std::string, float>& carmsd,
                          unsigned long position) const;

  // Clusters the fragments of every position within radius, selects by
  // random picking from an equal division of no templates, and writes the
  // selection to "hybrid_fragment.fragK". That division gives no counts, so
  // the run ends with "empty selection." at the first position with
  // fragments, leaving the file empty. Ends the process on failure.
  void do_clustering(float radius);

private:
  std::map<int, std::list<KelvoraFragment>> fragments_;
};
