#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "distributed/RankGuard.hh"
#include "road/FragmentManager.hh"
#include "road/PositionClusters.hh"

// A run spread over the ranks of an MPI job. Every rank reads the models and
// clusters positions with its own threads; rank 0 hands the positions out in
// ascending order, to the other ranks as they ask and to itself while it has
// nothing to write, and selects, reports and writes every position in
// position order from the clusters and member distances it is sent, so the
// random picks, the report, the template files and the standard output are
// those of a run in one process. A position whose clustering failed ends the
// job in its place with the fatal line a run in one process gives there; a
// rank that fails otherwise ends it with a line naming the rank (for a rank
// that dies, see guard_rank).
class MpiRun {
public:
  // MPI started, with this rank under its guard, when the process is a rank
  // of an MPI job (its launcher says so in the environment); null otherwise.
  // Called first thing, before any thread starts.
  static std::unique_ptr<MpiRun> start();
  ~MpiRun();
  MpiRun(const MpiRun&) = delete;
  MpiRun& operator=(const MpiRun&) = delete;

  bool writes() const { return rank_ == 0; }

  // Rank 0, once its models are loaded: the position loop over range.
  void cluster_positions(const FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models,
                         std::ostream& report, const std::string& report_path, const PositionRange& range);

  // The other ranks. Their start-up runs with standard output discarded and
  // its failures held until rank 0 has started (rank 0 reports its own);
  // then they cluster the positions rank 0 hands out until it has none left.
  void begin_start_up();
  [[noreturn]] void fail_start_up(const std::string& report);
  void serve_positions(const FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models);

private:
  MpiRun(int rank, int size, RankState& state) : rank_(rank), size_(size), state_(state) {}
  void await_start();

  int rank_;
  int size_;
  RankState& state_;
};
