#pragma once

#include <string>
#include <vector>

#include "startup/Kelvora.hh"

// Starts the platform from a command line's arguments, the program name
// first: it is given the argument after the first "-r" (kelvora_option_wrapper).
// The handle is not started when there is none. Raises the platform's
// failures (a flags file that cannot be read).
Kelvora start_platform(const std::vector<std::string>& arguments);
