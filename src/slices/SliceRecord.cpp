/*
 * Builds, writes and reads the text record kept beside the report of a slice, which tells the
 * slice's positions and the run it belongs to. The run is described by lines for all positions,
 * the models with a digest, and the options; the slice's own line is kept apart from these. Slices
 * of the same positions, models and options therefore have equal run lines and can be compared
 * line by line. Failures to read or write surface as SliceError.
 */
#include "slices/SliceRecord.hh"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include "utility/io/write_file.hh"

namespace {

// The reader compares the whole first line with this text, so a changed number makes it refuse
// records written before.
const std::string format_line = "vardelin-slice 1";

// 64-bit FNV-1a.
class Digest {
public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // FNV-1a needs the exclusive or before the multiplication. The product is meant to wrap at 64
    // bits, which unsigned arithmetic guarantees.
    for (std::size_t k = 0; k < size; ++k) value_ = (value_ ^ bytes[k]) * 0x100000001b3ULL;
  }
  void add(const std::string& text) {
    add(text.data(), text.size());
    add("", 1);
  }
  template <class Number>
  void add_number(Number number) {
    // Takes the bytes as they lie in memory, so the digest depends on the type's width and the
    // machine's byte order.
    add(&number, sizeof number);
  }
  std::string hex() const {
    char text[17];
    // Leading zeros are kept, so the text is always 16 digits and fills the buffer together with
    // its terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

std::string range_line(const char* key, const PositionRange& range) {
  return std::string(key) + " " + std::to_string(range.first) + " " + std::to_string(range.last);
}

// "KEY FIRST LAST" into range; false when the line is not of that form.
bool read_range(const std::string& line, const std::string& key, PositionRange& range) {
  std::istringstream fields(line);
  std::string word, rest;
  // "slice 3 7" is accepted; "slice 7 3", "slice 0 7" and "slice 3 7 x" are not. The range may
  // already be changed when the result is false.
  return fields >> word >> range.first >> range.last && word == key && !(fields >> rest) && range.first >= 1 &&
         range.first <= range.last;
}

}  // namespace

std::filesystem::path slice_record_path(const std::filesystem::path& report) {
  std::filesystem::path path = report;
  // Appends to the full name, so run.out becomes run.out.slice and keeps its own extension.
  path += ".slice";
  return path;
}

// Covers model names, residue counts and atom coordinates. Residue types and atom names do not
// enter, so a change in those alone leaves the digest the same.
std::string models_digest(const PoseMap& models) {
  Digest digest;
  for (const auto& [name, pose] : models) {
    digest.add(name);
    digest.add_number(static_cast<std::uint64_t>(pose.total_residue()));
    for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
      const core::conformation::Residue& residue = pose.residue(i);
      for (std::size_t j = 1; j <= residue.natoms(); ++j) {
        const numeric::xyzVector& xyz = residue.xyz(j);
        digest.add_number(xyz.x());
        digest.add_number(xyz.y());
        digest.add_number(xyz.z());
      }
    }
  }
  return digest.hex();
}

SliceRecord make_slice_record(const PositionRange& positions, const PositionRange& slice, const PoseMap& models,
                              unsigned long residues, const std::vector<std::pair<std::string, std::string>>& options) {
  SliceRecord record{positions, slice, {}};
  // The positions line must stay first: the writer puts the first run line ahead of the slice
  // line, and the reader looks for it there.
  record.run_lines.push_back(range_line("positions", positions));
  record.run_lines.push_back("models " + std::to_string(models.size()) + " " + std::to_string(residues) + " " +
                             models_digest(models));
  for (const auto& [key, value] : options) record.run_lines.push_back("option " + key + " " + value);
  return record;
}

void write_whole_file(const std::filesystem::path& path, const std::string& text) {
  try {
    utility::io::write_file(path.string(), text);
  } catch (const std::exception& e) {
    throw SliceError("cannot write " + path.string() + ": " + e.what());
  }
}

void write_slice_record(const std::filesystem::path& path, const SliceRecord& record) {
  std::string text = format_line + "\n";
  // Needs at least one run line, which make_slice_record provides.
  text += record.run_lines.front() + "\n";
  text += range_line("slice", record.slice) + "\n";
  for (std::size_t k = 1; k < record.run_lines.size(); ++k) text += record.run_lines[k] + "\n";
  write_whole_file(path, text);
}

SliceRecord read_slice_record(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw SliceError("cannot read the slice record " + path.string() + ": " + std::strerror(errno));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto broken = [&path] { return SliceError(path.string() + " is not a slice record"); };
  SliceRecord record;
  // Four lines are the least a record has: format, positions, slice and models; options may be
  // absent.
  if (lines.size() < 4 || lines[0] != format_line || !read_range(lines[1], "positions", record.positions) ||
      !read_range(lines[2], "slice", record.slice)) {
    throw broken();
  }
  // A slice must lie within its run: 90 to 110 is refused when the positions are 1 to 100.
  if (record.slice.first < record.positions.first || record.slice.last > record.positions.last) throw broken();
  record.run_lines.push_back(lines[1]);
  for (std::size_t k = 3; k < lines.size(); ++k) record.run_lines.push_back(lines[k]);
  return record;
}
