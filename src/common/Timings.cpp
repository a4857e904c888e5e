/*
 * Sums wall time per phase in one process-wide array, which PhaseTimer::stop adds to and
 * write_timings prints. The array has no lock, so timers that record must not stop on two threads
 * at once; the count of untimed sections is kept per thread.
 */
#include "common/Timings.hh"

#include <array>
#include <cstdio>
#include <ostream>

namespace {

constexpr std::size_t nb_phases = 4;
std::array<double, nb_phases> seconds_by_phase{};

thread_local unsigned untimed_sections = 0;

std::size_t index_of(Phase phase) { return static_cast<std::size_t>(phase); }

void write_line(std::ostream& out, const char* label, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "  %-20s%10.3f\n", label, seconds);
  out << text;
}

}  // namespace

// Whether the timer records is settled here, so an UntimedSection begun later on this thread does
// not silence a timer already running.
PhaseTimer::PhaseTimer(Phase phase)
    : phase_(phase), start_(std::chrono::steady_clock::now()), running_(untimed_sections == 0) {}

UntimedSection::UntimedSection() { ++untimed_sections; }

UntimedSection::~UntimedSection() { --untimed_sections; }

void PhaseTimer::stop() {
  if (!running_) return;
  running_ = false;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  seconds_by_phase[index_of(phase_)] += elapsed.count();
}

double phase_seconds(Phase phase) { return seconds_by_phase[index_of(phase)]; }

void reset_phase_seconds() { seconds_by_phase.fill(0.0); }

void write_timings(std::ostream& out, double total_seconds) {
  const double loading = phase_seconds(Phase::loading);
  const double rmsds = phase_seconds(Phase::rmsds);
  const double extraction = phase_seconds(Phase::extraction);
  const double writing = phase_seconds(Phase::writing);
  out << "timings (wall seconds):\n";
  write_line(out, "loading", loading);
  write_line(out, "RMSDs", rmsds);
  write_line(out, "cluster extraction", extraction);
  write_line(out, "writing", writing);
  // What no timer covered: a total of 10 with phases of 1, 6, 2 and 0.5 leaves 0.5.
  write_line(out, "rest", total_seconds - loading - rmsds - extraction - writing);
  write_line(out, "total", total_seconds);
  out.flush();
}
