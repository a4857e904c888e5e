#pragma once

#include <string>

// Writes "fatal: " followed by the report on standard error, removes the
// files pending under temporary names, then ends the process with exit
// status 1. The report carries the unit, the handler's
// number or source line, and the message, formatted by the caller.
// While a FatalCapture lives it throws CapturedFatal instead.
[[noreturn]] void fatal_exit(const std::string& report);

// A fatal failure held instead of ending the process: the report fatal_exit
// was given. It is no std::exception, so the handlers of texts on its way
// let it pass; a handler of anything else that calls fatal_exit in turn
// throws the first report on, not its own.
struct CapturedFatal {
  std::string report;
};

// While one lives, fatal_exit on any thread of the process throws
// CapturedFatal: for work whose failure is reported later, or by another
// process, in its place in the output.
class FatalCapture {
public:
  FatalCapture();
  ~FatalCapture();
  FatalCapture(const FatalCapture&) = delete;
  FatalCapture& operator=(const FatalCapture&) = delete;
};
