#pragma once

#include <atomic>

// What one rank of a run spread over processes is doing, kept in memory that
// the rank shares with its guard (below), so that the guard can say it when
// the rank dies, and can cut the report back to the end of the last position
// the rank wrote completely (block and template files).
class RankState {
public:
  enum class Stage : int { starting, clustering, writing, waiting, finished };

  void set_rank(int rank) { rank_ = rank; }
  void enter(Stage stage, unsigned long position = 0);
  // The report the rank writes, and its size after the last position whose
  // block and template files are written.
  void set_report(const char* path);
  void set_report_size(long long size) { report_size_ = size; }

  int rank() const { return rank_; }
  Stage stage() const { return stage_; }
  unsigned long position() const { return position_; }
  const char* report_path() const { return report_set_ ? report_path_ : nullptr; }
  long long report_size() const { return report_size_; }

private:
  std::atomic<int> rank_{-1};
  std::atomic<Stage> stage_{Stage::starting};
  std::atomic<unsigned long> position_{0};
  std::atomic<long long> report_size_{0};
  std::atomic<bool> report_set_{false};
  char report_path_[4096] = {};
};

// Runs the rest of the process in a child and waits in this process, its
// guard, until the child ends; returns only in the child, with the state the
// two share. The guard passes on the termination signals it receives and
// then ends as the child ended. A child that dies of a signal the guard did
// not pass on (killed from outside, or by a fault) makes the guard write one
// line on standard error, "fatal: rank R ended by signal N (NAME) while
// clustering position P" (or writing, waiting, starting, after its last
// position), and end with exit status 1, which ends the job. A child that
// died of any signal leaves its report cut back to that size.
RankState& guard_rank();
