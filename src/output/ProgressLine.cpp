/*
 * Keeps a progress line on the terminal without mixing it into the program's own output. The
 * constructor puts a relay in front of the buffers of std::cout and std::cerr; a write through a
 * relay first hides the line, and a flush of standard output draws it again. The line itself goes
 * straight to the file descriptor, past the relays. The standard streams point at buffers this
 * object owns until finish puts the old ones back, which the destructor also does.
 */
#include "output/ProgressLine.hh"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
  // Rounds to the nearest second: 59.6 becomes 60 and shows as 1:00.
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// Writing through std::cerr would enter the relay, which takes the line away for good. A short
// write is continued; a failed one is dropped, as the line is only a display.
void write_to_terminal(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string ProgressLine::text(unsigned long done, unsigned long total, double elapsed_seconds, std::size_t width) {
  std::string line = "  positions " + std::to_string(done) + " of " + std::to_string(total) + ", " +
                     clock_text(elapsed_seconds) + " elapsed";
  // With nothing done there is no rate to divide by, and done < total keeps the unsigned
  // difference from wrapping. For 12 of 84 after 5 seconds, 5 / 12 * 72 gives 30 seconds left.
  if (done > 0 && done < total) {
    const double left = elapsed_seconds / static_cast<double>(done) * static_cast<double>(total - done);
    line += ", about " + clock_text(left) + " left";
  }
  if (line.size() > width) line.resize(width);
  return line;
}

ProgressLine::ProgressLine(unsigned long positions) : total_(positions) {
  if (!isatty(STDERR_FILENO)) return;
  winsize size{};
  // One column is kept free: a line that fills the last one wraps on some terminals.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width_ = size.ws_col - 1;
  active_ = true;
  // Text already buffered goes out before the line is first drawn.
  std::cout.flush();
  out_relay_ = std::make_unique<Relay>(std::cout.rdbuf(), *this, false);
  err_relay_ = std::make_unique<Relay>(std::cerr.rdbuf(), *this, true);
  std::cout.rdbuf(out_relay_.get());
  std::cerr.rdbuf(err_relay_.get());
  draw();
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::position_done() {
  ++done_;
  if (active_) draw();
}

void ProgressLine::finish() {
  if (out_relay_) {
    // This flush still passes through the relay and may draw the line once more; hide below takes
    // it away.
    std::cout.flush();
    std::cout.rdbuf(out_relay_->target());
    std::cerr.rdbuf(err_relay_->target());
  }
  hide();
  active_ = false;
}

void ProgressLine::before_output(bool error_stream) {
  hide();
  if (error_stream) {
    active_ = false;
  } else {
    output_pending_ = true;
  }
}

void ProgressLine::after_flush(bool error_stream) {
  if (error_stream || !output_pending_) return;
  output_pending_ = false;
  if (active_) draw();
}

void ProgressLine::draw() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The carriage return overwrites the old line in place, and the escape sequence clears what a
  // longer one left behind.
  write_to_terminal("\r" + text(done_, total_, elapsed, width_) + "\033[K");
  shown_ = true;
}

void ProgressLine::hide() {
  if (!shown_) return;
  write_to_terminal("\r\033[K");
  shown_ = false;
}

// The relay has no buffer of its own, so single characters arrive here and strings in xsputn.
ProgressLine::Relay::int_type ProgressLine::Relay::overflow(int_type c) {
  line_.before_output(error_stream_);
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize ProgressLine::Relay::xsputn(const char* s, std::streamsize n) {
  line_.before_output(error_stream_);
  return target_->sputn(s, n);
}

int ProgressLine::Relay::sync() {
  const int result = target_->pubsync();
  line_.after_flush(error_stream_);
  return result;
}
