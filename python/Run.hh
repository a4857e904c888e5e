#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/SummaryTable.hh"

namespace python_module {

// A refusal or failure of an in-process run, with the program's text (a
// fatal line's without "fatal: "), and its kind, which tells the caller's
// exception.
class RunError : public std::runtime_error {
public:
  enum class Kind {
    // An option value the program refuses.
    options,
    // A model list or model file that cannot be read or used.
    models,
    // An output folder that another process writes into.
    folder_in_use,
    // An output folder or file the run must not write.
    output,
    // Anything else that ends a run: too few models, a failure at a
    // position, a file that cannot be written.
    failure,
  };
  RunError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// What the main program's road is run with in-process.
struct RunRequest {
  // Keys of the main program with their dashes ("--window_size"), each with
  // the text of its value; an empty text counts as absent, as on the command
  // line.
  std::map<std::string, std::string> options;
  // The switches given ("--timings").
  std::set<std::string> switches;
  // The platform's flags file ("@path" or "path"); empty to start none.
  std::string flags;
  // The model files in place of the list of --path_to_models.
  std::optional<std::vector<std::string>> model_files;
  // Called before each position; what it raises that is no
  // std::runtime_error ends the run and passes through as it is.
  std::function<void()> position_check;
};

// The main program's road run in the calling process, as a run of the
// program does, with what a run changes of the process put back for the
// next one: one run at a time (a second caller waits), the C library's
// random generator started as a program starts it, the worker threads'
// number as it was, the phase times from zero, failures raised instead of
// ending the process. The road's lines on standard output go there; what it
// writes on standard error is kept as warnings, and it shows no progress
// line. Call without the interpreter's lock.
class InProcessRun {
public:
  explicit InProcessRun(RunRequest request) : request_(std::move(request)) {}

  // The summary's rows of a complete run. Raises RunError.
  std::vector<PositionSummary> run();

  // After run, also one that raised: the warnings of option values read
  // only in part, then the lines written on standard error ("warning: ...").
  const std::vector<std::string>& warnings() const { return warnings_; }
  // After a complete run with --timings: the phase times, as the program
  // prints them.
  const std::string& timings() const { return timings_; }

private:
  std::vector<PositionSummary> run_road();

  RunRequest request_;
  std::vector<std::string> warnings_;
  std::string timings_;
};

}  // namespace python_module
