/*
 * Reports a broken engine precondition and aborts; standard output is flushed first because abort
 * need not write out buffered text.
 */
#include "engine/EngineAssert.hh"

#include <errno.h>

#include <cstdio>
#include <cstdlib>

void engine_assertion_failed(const char* unit, const char* condition, unsigned line, const char* function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name, unit, line, function,
               condition);
  std::abort();
}
