#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/io/pdb/protein_records.hh"
#include "core/io/pdb/structure_reader.hh"

namespace core::io::pdb {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw utility::io::FileReadError(path, reason);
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
// coordinates of the models read must be numbers.
void prepare_atom_records(const std::string& path, std::string& content, Models models) {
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
      if (first_model || models == Models::all) {
        if (line.size() < 54)
          fail(path, "not a structure file (" + at_line() + "an atom record without its x, y and z columns 31-54)");
        for (std::size_t offset = 30; offset < 54; offset += 8) {
          const std::string_view field = line.substr(offset, 8);
          if (is_fixed_point(field)) continue;
          if (!is_plain_number(field))
            fail(path, at_line() + "coordinate \"" + std::string(field) + "\" is not a number");
          if (!std::isfinite(std::strtod(std::string(field).c_str(), nullptr)))
            fail(path, at_line() + "coordinate \"" + std::string(field) + "\" is not a finite number");
        }
      }
      if ((line.size() > 76 && !is_letter_or_blank(line[76])) || (line.size() > 77 && !is_letter_or_blank(line[77])))
        blank_columns(content, start, line.size(), 77, 78);
      if (line.size() > 78) blank_columns(content, start, line.size(), 79, 80);
    }
    start = end + 1;
  }
}

// Where a chain's numbering restarts or repeats: positions (from 1) of the
// residues whose number and insertion code do not come after those of the
// residue before them in their chain.
std::vector<std::size_t> numbering_restarts(const std::vector<ResidueRecord>& residues) {
  std::vector<std::size_t> places;
  for (std::size_t k = 1; k < residues.size(); ++k) {
    const ResidueRecord& residue = residues[k];
    const ResidueRecord& previous = residues[k - 1];
    if (residue.starts_chain || residue.chain_id != previous.chain_id) continue;
    if (std::tie(residue.number, residue.insertion_code) <= std::tie(previous.number, previous.insertion_code))
      places.push_back(k + 1);
  }
  return places;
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

std::vector<ModelPose> read_models(const std::string& path, Models models, const ReadOptions& options) {
  std::string content = utility::io::read_file_content(path, options.max_file_bytes);
  if (content.find_first_not_of(" \t\r\n") == std::string::npos) fail(path, "empty file");
  const TextFormat format = text_format(content);
  if (format == TextFormat::other) fail(path, "not a structure file");
  if (format == TextFormat::pdb) prepare_atom_records(path, content, models);
  auto records = protein_records(path, content, format, models == Models::all);
  content = std::string();
  std::vector<ModelPose> poses;
  poses.reserve(records.size());
  for (ModelRecords& model : records) {
    if (model.records.residues.empty())
      fail(path, (records.size() > 1 ? "model " + std::to_string(model.number) + ": " : "") + "no protein residue");
    auto restarts = numbering_restarts(model.records.residues);
    poses.push_back({model.number, pose_of(std::move(model.records)), std::move(restarts)});
  }
  return poses;
}

pose::Pose read_structure(const std::string& path) { return std::move(read_models(path, Models::first).front().pose); }

}  // namespace core::io::pdb
