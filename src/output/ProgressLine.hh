#pragma once

#include <chrono>
#include <memory>
#include <streambuf>
#include <string>

// One line on standard error, when it is a terminal, that tells how far the
// position loop is: positions done of all, the time elapsed and an estimate
// of the time left. The line is taken away while the program writes a line on
// standard output and drawn again below it once that line is flushed (every
// line of the program is), so standard output reads as it does without it.
// Once the program writes anything on standard error (a fatal line), the
// line is taken away for good. Without a terminal nothing is shown and
// nothing is relayed. Used from the thread that runs the positions.
class ProgressLine {
public:
  explicit ProgressLine(unsigned long positions);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void position_done();
  // Takes the line away and gives the standard streams back their buffers.
  void finish();

  // "  positions 12 of 84, 0:05 elapsed, about 0:30 left", cut to width.
  static std::string text(unsigned long done, unsigned long total, double elapsed_seconds, std::size_t width);

private:
  // A stream buffer that passes everything on to the stream's own buffer and
  // tells the line before and after.
  class Relay : public std::streambuf {
  public:
    Relay(std::streambuf* target, ProgressLine& line, bool error_stream)
        : target_(target), line_(line), error_stream_(error_stream) {}
    std::streambuf* target() const { return target_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    std::streambuf* target_;
    ProgressLine& line_;
    bool error_stream_;
  };

  void before_output(bool error_stream);
  void after_flush(bool error_stream);
  void draw();
  void hide();

  unsigned long total_;
  unsigned long done_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::size_t width_ = 80;
  bool active_ = false;
  bool shown_ = false;
  bool output_pending_ = false;
  std::unique_ptr<Relay> out_relay_;
  std::unique_ptr<Relay> err_relay_;
};
