#pragma once

namespace protocols {

// Starts the platform from its command line: arguments of the form "@path"
// name flags files, whose options (one per line or separated by blanks, '#'
// starts a comment) are read and accepted. Raises std::runtime_error naming a
// flags file that cannot be read.
void init(int argc, char** argv);

}  // namespace protocols
