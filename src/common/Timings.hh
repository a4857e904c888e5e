#pragma once

#include <chrono>
#include <iosfwd>

// Wall time of the phases of a run, summed over the whole run, for the
// --timings summary. Phases are timed on the thread that runs the positions.
enum class Phase { loading, rmsds, extraction, writing };

// Adds the wall time from its construction to stop() or, without a stop, to
// its destruction to a phase.
class PhaseTimer {
public:
  explicit PhaseTimer(Phase phase);
  ~PhaseTimer() { stop(); }
  void stop();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
  Phase phase_;
  std::chrono::steady_clock::time_point start_;
  bool running_ = true;
};

// While one lives, phase timers on the thread that made it record nothing:
// for work done ahead of its turn, whose time the thread that waits for it
// counts.
class UntimedSection {
public:
  UntimedSection();
  ~UntimedSection();
  UntimedSection(const UntimedSection&) = delete;
  UntimedSection& operator=(const UntimedSection&) = delete;
};

double phase_seconds(Phase phase);
void reset_phase_seconds();

// One line per phase and one for the rest of total_seconds, and the total.
void write_timings(std::ostream& out, double total_seconds);
