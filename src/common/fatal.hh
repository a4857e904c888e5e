#pragma once

#include <string>

// Writes "fatal: " followed by the report on standard error, then ends the
// process with exit status 1. The report carries the unit, the handler's
// number or source line, and the message, formatted by the caller.
[[noreturn]] void fatal_exit(const std::string& report);
