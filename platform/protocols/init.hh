#pragma once

#include <string>
#include <vector>

namespace protocols {

// Starts the platform from its command line: arguments of the form "@path"
// name flags files, whose options (one per line or separated by blanks, '#'
// starts a comment) are read and accepted. Raises std::runtime_error naming a
// flags file that cannot be read, and then keeps the options it had. Calling
// it again replaces the options of the earlier call.
void init(int argc, char** argv);

// The options accepted by the last successful init, in command-line order
// with each flags file's words in its place; they have no effect.
const std::vector<std::string>& options();

}  // namespace protocols
