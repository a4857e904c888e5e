#pragma once

// The engine's precondition checks. A broken one stops the program in every
// build type, as a failed assert does, with the engine unit's name
// ("src/DistMatrix", "src/SimpPDB") in place of the source file's path.
#define ENGINE_ASSERT(unit, condition) \
  ((condition) ? static_cast<void>(0) : engine_assertion_failed(unit, #condition, __LINE__, __PRETTY_FUNCTION__))

// Writes "<program>: <unit>:<line>: <function>: Assertion `<condition>' failed."
// on standard error and aborts.
[[noreturn]] void engine_assertion_failed(const char* unit, const char* condition, unsigned line, const char* function);
