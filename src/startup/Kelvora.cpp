#include "startup/Kelvora.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "protocols/init.hh"

Kelvora::Kelvora(int argc, char** argv) {
  protocols::init(argc, argv);
  fullatom_score_fxn = core::scoring::getScoreFunction(true);
  cen_score_fxn = core::scoring::ScoreFunctionFactory::create_score_function("score5");
  init = 1;
}

Kelvora kelvora_option_wrapper(int argc, char** argv) {
  if (argc < 2) return Kelvora(0);
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") != 0) continue;
    // "-r" without a following argument counts as no "-r" at all.
    if (i + 1 >= argc) return Kelvora(0);
    std::vector<char*> platform_argv{argv[0], argv[i + 1], nullptr};
    QuietSection quiet;
    return Kelvora(2, platform_argv.data());
  }
  return Kelvora(0);
}

namespace {

// Everything written so far through C stdio or the standard streams reaches
// the file descriptor that was standard output when it was written.
void flush_standard_output() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace

QuietSection::QuietSection() : saved_stdout_(dup(STDOUT_FILENO)) {
  flush_standard_output();
  // With standard output closed, the null device takes its place directly.
  const int null_device = open("/dev/null", O_WRONLY);
  if (null_device < 0 || null_device == STDOUT_FILENO) return;
  dup2(null_device, STDOUT_FILENO);
  close(null_device);
}

QuietSection::~QuietSection() {
  flush_standard_output();
  if (saved_stdout_ < 0) {
    close(STDOUT_FILENO);
    return;
  }
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
}
