/*
 * Copies the arguments into writable, null-terminated argv form, because argv holds char* while
 * arguments is const.
 */
#include "front/PlatformStart.hh"

Kelvora start_platform(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return kelvora_option_wrapper(static_cast<int>(words.size()), argv.data());
}
