/*
 * Runs the main program's road inside the calling process and turns its known failures into
 * RunError. run() takes the process-wide lock, redirects std::cerr and notes the worker count;
 * run_road() then resets the generator and phase times, reads the options and walks the road with
 * a loop that installs the position check before clustering. The captured lines join warnings_ on
 * success and on failure, and both guards put the process back before the lock is released.
 */
#include "Run.hh"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <utility>

#include "common/Timings.hh"
#include "common/Workers.hh"
#include "common/fatal.hh"
#include "front/CommandLine.hh"
#include "front/FolderLock.hh"
#include "front/MainRoad.hh"
#include "front/PlatformStart.hh"
#include "output/OutputFolder.hh"
#include "output/RunInputs.hh"
#include "startup/FileIO.hh"

namespace python_module {

namespace {

// Everything written on std::cerr while it lives, kept instead of written.
class ErrorCapture {
public:
  // kept_ is declared before previous_, so the buffer is already constructed when rdbuf() installs
  // it and returns the old one.
  ErrorCapture() : previous_(std::cerr.rdbuf(&kept_)) {}
  // Runs during unwinding too; otherwise std::cerr would go on pointing at the destroyed kept_.
  ~ErrorCapture() { std::cerr.rdbuf(previous_); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The lines kept, without their line ends.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    std::istringstream text(kept_.str());
    // A final line end adds no empty line: "a\nb\n" gives a and b.
    for (std::string line; std::getline(text, line);) lines.push_back(std::move(line));
    return lines;
  }

private:
  std::stringbuf kept_;
  std::streambuf* previous_;
};

// The worker threads' number of the process, put back when it ends.
class WorkerCountKept {
public:
  WorkerCountKept() : count_(worker_count()) {}
  ~WorkerCountKept() { set_worker_count(count_); }
  WorkerCountKept(const WorkerCountKept&) = delete;
  WorkerCountKept& operator=(const WorkerCountKept&) = delete;

private:
  unsigned count_;
};

// The road's state is the process's: one run at a time.
std::mutex& run_lock() {
  // Constructed once, on first use, and shared by every InProcessRun.
  static std::mutex lock;
  return lock;
}

}  // namespace

std::vector<PositionSummary> InProcessRun::run() {
  const std::lock_guard<std::mutex> one_at_a_time(run_lock());
  warnings_.clear();
  timings_.clear();
  // Taken after the lock, so that waiting for another run does not count in the total.
  const auto started = std::chrono::steady_clock::now();
  std::vector<PositionSummary> rows;
  {
    const ErrorCapture errors;
    const WorkerCountKept workers;
    const auto keep_error_lines = [&] {
      // Appended, because run_road() has already put the option warnings in warnings_; those stay
      // first.
      const std::vector<std::string> lines = errors.lines();
      warnings_.insert(warnings_.end(), lines.begin(), lines.end());
    };
    try {
      rows = run_road();
    } catch (...) {
      // errors is destroyed with this block, so its lines are taken before the exception leaves
      // it.
      keep_error_lines();
      throw;
    }
    keep_error_lines();
  }
  if (request_.switches.contains("--timings")) {
    std::ostringstream text;
    write_timings(text, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    timings_ = text.str();
  }
  return rows;
}

std::vector<PositionSummary> InProcessRun::run_road() {
  using Kind = RunError::Kind;
  // As the C library starts a program's generator: the picks of a run on the
  // clock draw from it before their first seeding.
  std::srand(1);
  reset_phase_seconds();
  // Declared outside the try so that it lives through the whole road call; a fatal failure then
  // arrives below as CapturedFatal.
  const FatalCapture failures_raised;
  try {
    if (!request_.flags.empty()) start_platform({"Vardelin", "-r", request_.flags});
    MainCommandLine command_line;
    command_line.pairs = request_.options;
    command_line.switches = request_.switches;
    MainOptions options = read_main_options(command_line);
    warnings_ = std::move(options.warnings);
    const PositionLoop loop = [this](FragmentManager& manager, std::vector<ResidueProfile>& profiles,
                                     const PoseMap& models, std::ostream& out, const std::string& report_path,
                                     const PositionRange& slice) {
      manager.set_position_check(request_.position_check);
      cluster_positions(manager, profiles, models, out, report_path, slice);
    };
    return run_main_road(options.values, request_.flags, loop,
                         RoadCall{.model_files = request_.model_files, .progress_line = false});
  } catch (const OptionError& e) {
    throw RunError(Kind::options, e.what());
  } catch (const ListFileError& e) {
    throw RunError(Kind::models, e.what());
  } catch (const ModelReadError& e) {
    throw RunError(Kind::models, e.what());
  } catch (const FolderInUse& e) {
    throw RunError(Kind::folder_in_use, e.what());
  } catch (const OutputRefusal& e) {
    throw RunError(Kind::output, e.what());
  } catch (const InputOverwrite& e) {
    throw RunError(Kind::output, e.what());
  } catch (const CapturedFatal& fatal) {
    throw RunError(Kind::failure, fatal.report);
  } catch (const std::runtime_error& e) {
    // Must stay the last handler: they are tried in order, and this one would take any of the
    // others derived from std::runtime_error. Whatever is not derived from it passes on to run().
    throw RunError(Kind::failure, e.what());
  }
}

}  // namespace python_module
