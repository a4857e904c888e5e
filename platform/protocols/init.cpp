/*
 * Gathers the command line into one list of words, putting the words of a flags file where its
 * @path argument stood. init fills a local list and moves it into the static one behind
 * option_store as its last step, so a throw from read_flags_file leaves the earlier options in
 * place.
 */
#include "protocols/init.hh"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace protocols {

namespace {

std::vector<std::string>& option_store() {
  static std::vector<std::string> options;
  return options;
}

// Appends the blank-separated words of a flags file, '#' ending a line's
// words.
void read_flags_file(const std::string& path, std::vector<std::string>& options) {
  if (std::filesystem::is_directory(path)) throw std::runtime_error(path + ": cannot read flags file (a folder)");
  std::ifstream file(path);
  if (!file) throw std::runtime_error(path + ": cannot read flags file (" + std::strerror(errno) + ")");
  for (std::string line; std::getline(file, line);) {
    // Without a '#', find gives npos and substr keeps the whole line; "-a 1 # b" yields -a and 1.
    std::istringstream words(line.substr(0, line.find('#')));
    for (std::string word; words >> word;) options.push_back(word);
  }
  // getline ends the loop at the end of the file and on a read error alike; bad() tells them
  // apart.
  if (file.bad()) throw std::runtime_error(path + ": cannot read flags file (read error)");
}

}  // namespace

void init(int argc, char** argv) {
  std::vector<std::string> options;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (argument.starts_with('@'))
      read_flags_file(argument.substr(1), options);
    else
      options.push_back(argument);
  }
  option_store() = std::move(options);
}

const std::vector<std::string>& options() { return option_store(); }

}  // namespace protocols
