/*
 * Joins slice reports in memory and writes the result only once every check has passed. Each
 * report is read together with its slice record, matched block by block against that record and
 * compared with the first slice's run lines. The slices are then sorted by first position and
 * walked once, with a running next position that exposes overlaps and gaps while the texts are
 * appended. Failures found on the way throw SliceError before the output path is touched.
 */
#include "slices/ReportMerge.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "slices/SliceRecord.hh"

namespace {

namespace fs = std::filesystem;

// A block opens with a line of this text followed by its position number and closes with a line
// that starts with the text below; check_blocks matches both as prefixes.
const std::string_view block_start = "clustering for residue: ";
const std::string_view block_end = "cluster density for residue : ";

struct Slice {
  fs::path report;
  SliceRecord record;
  std::string text;
};

// Binary mode keeps the bytes as they are on disk, so the merged report repeats each block
// unchanged.
std::string read_report(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SliceError("cannot read the report " + path.string() + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A single position prints as one number: 5 to 5 gives "5", 3 to 7 gives "3..7".
std::string range_text(const PositionRange& range) {
  return range.first == range.last ? std::to_string(range.first)
                                   : std::to_string(range.first) + ".." + std::to_string(range.last);
}

// The report must be the complete blocks of the positions of its slice, in order.
void check_blocks(const Slice& slice) {
  const std::string& text = slice.text;
  const std::string name = slice.report.string();
  // The position whose block is open or must come next. For a slice 3..4 it starts at 3 and has to
  // end at 5, one past the last.
  unsigned long expected = slice.record.slice.first;
  bool inside_block = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // Every line, the last included, must end in a newline, which catches a report cut off in the
    // middle of a line.
    if (end == std::string::npos) throw SliceError(name + " ends inside a line: it is not a complete report");
    const std::string_view line(text.data() + start, end - start);
    if (line.starts_with(block_start)) {
      if (inside_block)
        throw SliceError(name + ": the block of position " + std::to_string(expected) + " is cut short");
      const std::string number(line.substr(block_start.size()));
      // Compared as text, so a leading zero or anything after the number is refused as well.
      if (number != std::to_string(expected)) {
        throw SliceError(name + " holds position " + number + " where its slice record (positions " +
                         range_text(slice.record.slice) + ") has position " + std::to_string(expected));
      }
      inside_block = true;
    } else if (!inside_block) {
      // Between blocks nothing is accepted but a start line, not even an empty line.
      throw SliceError(name + " is not a report: a line stands outside the position blocks");
    } else if (line.starts_with(block_end)) {
      inside_block = false;
      ++expected;
    }
    start = end + 1;
  }
  if (inside_block) throw SliceError(name + ": the block of position " + std::to_string(expected) + " is cut short");
  // Catches missing blocks at the end and surplus ones: a further block numbered last + 1 passes
  // the loop, since it is the number expected there. An empty report fails here too.
  if (expected != slice.record.slice.last + 1) {
    throw SliceError(name + " holds the blocks of positions up to " + std::to_string(expected - 1) +
                     ", its slice record says " + range_text(slice.record.slice));
  }
}

// Every slice must describe the same run as the first.
void check_same_run(const Slice& first, const Slice& other) {
  const auto& a = first.record.run_lines;
  const auto& b = other.record.run_lines;
  // Runs to the longer list, so a line that only one record has is reported against "(nothing)".
  // Lines are compared by index, which makes their order matter.
  for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
    const std::string line_a = k < a.size() ? a[k] : "(nothing)";
    const std::string line_b = k < b.size() ? b[k] : "(nothing)";
    if (line_a != line_b) {
      throw SliceError(first.report.string() + " and " + other.report.string() + " are slices of different runs: \"" +
                       line_a + "\" against \"" + line_b + "\"");
    }
  }
}

// Compares resolved paths, so different spellings of one file match. The weak form also accepts a
// path that does not exist yet, as out may not.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

}  // namespace

void merge_slice_reports(const fs::path& out, const std::vector<fs::path>& reports) {
  std::vector<Slice> slices;
  for (const fs::path& report : reports) {
    // Tested before anything of this report is read, because the final write replaces whatever out
    // names.
    if (same_file(out, report) || same_file(out, slice_record_path(report))) {
      throw SliceError("the merged report " + out.string() + " would replace " + report.string() +
                       " or its slice record");
    }
    Slice slice{report, read_slice_record(slice_record_path(report)), read_report(report)};
    check_blocks(slice);
    if (!slices.empty()) check_same_run(slices.front(), slice);
    slices.push_back(std::move(slice));
  }
  if (slices.empty()) throw SliceError("no slice reports to merge");

  // The reports may be given in any order. Slices with equal first positions keep the order given,
  // so the overlap message names them in that order.
  std::stable_sort(slices.begin(), slices.end(),
                   [](const Slice& a, const Slice& b) { return a.record.slice.first < b.record.slice.first; });
  const PositionRange& positions = slices.front().record.positions;
  // The lowest position no slice has covered so far.
  unsigned long next = positions.first;
  const Slice* previous = nullptr;
  std::string merged;
  for (const Slice& slice : slices) {
    const PositionRange& range = slice.record.slice;
    // Cannot hold for the first slice, since read_slice_record refuses a slice that starts before
    // its run's positions; previous is therefore set whenever it is used here.
    if (range.first < next) {
      throw SliceError("slices overlap: " + previous->report.string() + " holds positions " +
                       range_text(previous->record.slice) + ", " + slice.report.string() + " holds positions " +
                       range_text(range));
    }
    // With positions 1..10 and slices 1..4 and 7..10, next is 5 at the second slice and the
    // message names positions 5..6.
    if (range.first > next) {
      throw SliceError("position" + std::string(range.first - next > 1 ? "s " : " ") +
                       range_text({next, range.first - 1}) + " of " + range_text(positions) + " in none of the slices");
    }
    merged += slice.text;
    next = range.last + 1;
    previous = &slice;
  }
  // The loop sees gaps only in front of a slice; this one finds positions left over after the
  // last.
  if (next <= positions.last) {
    throw SliceError("position" + std::string(positions.last - next > 0 ? "s " : " ") +
                     range_text({next, positions.last}) + " of " + range_text(positions) + " in none of the slices");
  }
  write_whole_file(out, merged);
}
