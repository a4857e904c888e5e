#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "core/io/pdb/protein_records.hh"
#include "core/io/pdb/structure_reader.hh"

namespace core::io::pdb {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw std::runtime_error(path + ": " + reason);
}

// The whole file, uncompressed when it is gzipped (zlib passes plain files
// through unchanged).
std::string file_content(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) fail(path, "no such file");
  if (std::filesystem::is_directory(status)) fail(path, "is a directory, not a structure file");

  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) fail(path, std::string("cannot open (") + std::strerror(errno) + ")");
  std::string content;
  char buffer[1 << 16];
  int count = 0;
  while ((count = gzread(file, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(count));
  // A truncated or corrupt stream may end without a failing read; zlib then
  // keeps the error for gzerror.
  int code = Z_OK;
  const std::string message = gzerror(file, &code);
  const int system_error = errno;
  gzclose(file);
  if (code == Z_ERRNO) fail(path, "cannot read (" + std::string(std::strerror(system_error)) + ")");
  if (count < 0 || (code != Z_OK && code != Z_STREAM_END))
    fail(path, "cannot read: corrupt compressed data (" + message + ")");
  return content;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as the coordinate columns of a PDB record hold it: blanks around
// an optional sign, digits with an optional point, an optional exponent.
// "********" (a value too wide for its columns), "nan" and "inf" are none.
bool is_plain_number(std::string_view field) {
  const std::size_t n = field.size();
  std::size_t k = 0;
  const auto skip_digits = [&field, n, &k] {
    const std::size_t start = k;
    while (k < n && is_digit(field[k])) ++k;
    return k - start;
  };
  while (k < n && field[k] == ' ') ++k;
  if (k < n && (field[k] == '-' || field[k] == '+')) ++k;
  std::size_t mantissa = skip_digits();
  if (k < n && field[k] == '.') {
    ++k;
    mantissa += skip_digits();
  }
  if (mantissa == 0) return false;
  if (k < n && (field[k] == 'e' || field[k] == 'E')) {
    ++k;
    if (k < n && (field[k] == '-' || field[k] == '+')) ++k;
    if (skip_digits() == 0) return false;
  }
  while (k < n && field[k] == ' ') ++k;
  return k == n;
}

// The form nearly every file writes ("%8.3f"), told at a glance: blanks, an
// optional minus, digits, a point and three digits.
bool is_fixed_point(std::string_view field) {
  if (field.size() != 8 || field[4] != '.' || !is_digit(field[3]) || !is_digit(field[5]) || !is_digit(field[6]) ||
      !is_digit(field[7]))
    return false;
  std::size_t k = 0;
  while (k < 3 && field[k] == ' ') ++k;
  if (k < 3 && field[k] == '-') ++k;
  while (k < 3 && is_digit(field[k])) ++k;
  return k == 3;
}

bool is_letter_or_blank(char c) { return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Blanks columns first..last (from 1) of the line, as far as it holds them.
void blank_columns(std::string& content, std::size_t line_start, std::size_t line_size, std::size_t first,
                   std::size_t last) {
  for (std::size_t column = first; column <= last && column <= line_size; ++column)
    content[line_start + column - 1] = ' ';
}

// Atom records as files of the field write them, made readable: columns
// 73-80 may hold old line numbers or a segment id, so an element field (77-78)
// that is not letters is blanked (the element then follows from the atom
// name) and so is the charge (79-80), which nothing here uses. The
// coordinates of the first model, the one that is read, must be numbers.
void prepare_atom_records(const std::string& path, std::string& content) {
  bool first_model = true;
  std::size_t line_number = 0;
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t end = std::min(content.find('\n', start), content.size());
    ++line_number;
    std::string_view line(content.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("ENDMDL")) {
      first_model = false;
    } else if (line.starts_with("ATOM") || line.starts_with("HETATM")) {
      const auto at_line = [line_number] { return "line " + std::to_string(line_number) + ": "; };
      if (first_model) {
        if (line.size() < 54)
          fail(path, "not a structure file (" + at_line() + "an atom record without its x, y and z columns 31-54)");
        for (std::size_t offset = 30; offset < 54; offset += 8) {
          const std::string_view field = line.substr(offset, 8);
          if (!is_fixed_point(field) && !is_plain_number(field))
            fail(path, at_line() + "coordinate \"" + std::string(field) + "\" is not a number");
        }
      }
      if ((line.size() > 76 && !is_letter_or_blank(line[76])) || (line.size() > 77 && !is_letter_or_blank(line[77])))
        blank_columns(content, start, line.size(), 77, 78);
      if (line.size() > 78) blank_columns(content, start, line.size(), 79, 80);
    }
    start = end + 1;
  }
}

pose::Pose pose_of(ProteinRecords records) {
  std::vector<conformation::Atom> atoms;
  atoms.reserve(records.atoms.size());
  for (const AtomRecord& atom : records.atoms)
    atoms.emplace_back(atom.name, atom.element, numeric::xyzVector(atom.x, atom.y, atom.z), atom.occupancy,
                       atom.b_factor);
  std::vector<std::size_t> counts;
  std::string sequence;
  std::vector<bool> chain_starts;
  counts.reserve(records.residues.size());
  chain_starts.reserve(records.residues.size());
  for (std::size_t k = 0; k < records.residues.size(); ++k) {
    const ResidueRecord& residue = records.residues[k];
    counts.push_back(residue.atom_count);
    sequence += residue.amino_acid.name1;
    chain_starts.push_back(residue.starts_chain || (k > 0 && residue.chain_id != records.residues[k - 1].chain_id));
  }
  const auto shared_atoms =
      conformation::AtomStore::make(std::move(atoms), counts, std::move(sequence), std::move(chain_starts));
  pose::Pose pose;
  for (std::size_t k = 0; k < records.residues.size(); ++k) {
    ResidueRecord& residue = records.residues[k];
    pose.append_residue(
        conformation::Residue(
            std::string(residue.amino_acid.name3), residue.amino_acid.name1, true, shared_atoms[k],
            conformation::PdbLabel{std::move(residue.chain_id), residue.number, residue.insertion_code}),
        residue.starts_chain);
  }
  return pose;
}

}  // namespace

pose::Pose read_structure(const std::string& path) {
  std::string content = file_content(path);
  if (content.find_first_not_of(" \t\r\n") == std::string::npos) fail(path, "empty file");
  const TextFormat format = text_format(content);
  if (format == TextFormat::other) fail(path, "not a structure file");
  if (format == TextFormat::pdb) prepare_atom_records(path, content);
  auto pose = pose_of(protein_records(path, content, format));
  if (pose.empty()) fail(path, "no protein residue");
  return pose;
}

}  // namespace core::io::pdb
