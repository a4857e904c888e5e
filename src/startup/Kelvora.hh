#pragma once

#include "core/scoring/ScoreFunction.hh"

// The program's handle on the modelling platform: starts it once and keeps its
// two score functions. Copies share the score functions.
class Kelvora {
public:
  Kelvora() = default;
  // A handle whose platform is started (1) or not (0) elsewhere.
  explicit Kelvora(int init) : init(init) {}
  // Starts the platform from its own command line.
  Kelvora(int argc, char** argv);

  int get_init() const { return init; }
  core::scoring::ScoreFunctionOP get_fullatom_score_fxn() const { return fullatom_score_fxn; }
  core::scoring::ScoreFunctionOP get_cen_score_fxn() const { return cen_score_fxn; }

private:
  int init = 0;
  core::scoring::ScoreFunctionOP fullatom_score_fxn;
  // Declared last so that it is released first.
  core::scoring::ScoreFunctionOP cen_score_fxn;
};

// Starts the platform from the program's command line: the platform sees only
// the program name and the argument after the first "-r". Without such an
// argument the returned handle is not started. The platform's own output is
// discarded; its failures (an unreadable flags file) propagate as exceptions.
Kelvora kelvora_option_wrapper(int argc, char** argv);

// Discards everything the process writes on standard output while it lives,
// and then puts standard output back where it pointed before, so redirected
// runs keep their later output and sections nest. Standard error is untouched.
class QuietSection {
public:
  QuietSection();
  ~QuietSection();
  QuietSection(const QuietSection&) = delete;
  QuietSection& operator=(const QuietSection&) = delete;

private:
  // Duplicate of standard output as it was on entry; -1 when it was closed.
  int saved_stdout_;
};
