/*
 * Ends the process on a fatal error, or throws the report while the count of live captures is
 * above zero.
 */
#include "common/fatal.hh"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "utility/io/pending_files.hh"

namespace {

// A count rather than a flag, so that captures may nest or overlap across threads.
std::atomic<int> captures{0};

}  // namespace

void fatal_exit(const std::string& report) {
  if (captures.load() > 0) {
    if (const std::exception_ptr handled = std::current_exception()) {
      try {
        // Rethrowing is how the type of the exception being handled is found out.
        std::rethrow_exception(handled);
      } catch (const CapturedFatal&) {
        throw;
      } catch (...) {
      }
    }
    throw CapturedFatal{report};
  }
  std::cout.flush();
  std::cerr << "fatal: " << report << std::endl;
  // No file half written under a temporary name stays behind.
  utility::io::remove_pending_files();
  std::exit(1);
}

FatalCapture::FatalCapture() { captures.fetch_add(1); }

FatalCapture::~FatalCapture() { captures.fetch_sub(1); }
