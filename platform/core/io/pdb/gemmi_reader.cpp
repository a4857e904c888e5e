// The only unit that sees the structure-file library: its headers are large
// and slow to compile.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <gemmi/mmcif.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/pdb.hpp>

#include "core/chemical/amino_acids.hh"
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

gemmi::Structure parse(const std::string& path, std::string& content) {
  if (content.find_first_not_of(" \t\r\n") == std::string::npos) fail(path, "empty file");
  const auto format = gemmi::coor_format_from_content(content.data(), content.data() + content.size());
  if (format != gemmi::CoorFormat::Mmcif && format != gemmi::CoorFormat::Pdb) fail(path, "not a structure file");
  if (format == gemmi::CoorFormat::Pdb) prepare_atom_records(path, content);
  try {
    if (format == gemmi::CoorFormat::Pdb) return gemmi::read_pdb_from_memory(content.data(), content.size(), path);
    const auto document = gemmi::cif::read_memory(content.data(), content.size(), path.c_str());
    if (document.blocks.empty()) return gemmi::Structure();
    return gemmi::make_structure(document);
  } catch (const std::exception& error) {
    fail(path, std::string("not a structure file (") + error.what() + ")");
  }
}

bool has_atoms(const gemmi::Model& model) {
  for (const auto& chain : model.chains)
    for (const auto& residue : chain.residues)
      if (!residue.atoms.empty()) return true;
  return false;
}

// Waters are never protein; a HETATM amino acid that the file places after
// its chain's polymer (a free amino acid ligand) is not part of the chain.
bool is_polymer_residue(const gemmi::Residue& residue) {
  if (residue.entity_type == gemmi::EntityType::Water) return false;
  if (residue.entity_type == gemmi::EntityType::NonPolymer || residue.entity_type == gemmi::EntityType::Branched)
    return residue.het_flag == 'A';
  return true;
}

std::string upper_element(const gemmi::Element& element) {
  return element == gemmi::El::X ? std::string() : std::string(element.uname());
}

// Appends the residue's atoms to all, one atom per name: the first
// alternate location met wins. Returns how many it appended.
std::size_t append_first_location_atoms(const gemmi::Residue& residue, std::vector<conformation::Atom>& all) {
  const std::size_t first = all.size();
  char kept_location = '\0';
  const auto already_kept = [&all, first](const std::string& name) {
    return std::any_of(all.begin() + static_cast<long>(first), all.end(),
                       [&name](const conformation::Atom& kept) { return kept.name() == name; });
  };
  for (const auto& atom : residue.atoms) {
    if (atom.altloc != '\0') {
      if (kept_location == '\0') kept_location = atom.altloc;
      if (atom.altloc != kept_location) continue;
    }
    if (already_kept(atom.name)) continue;
    all.emplace_back(atom.name, upper_element(atom.element), numeric::xyzVector(atom.pos.x, atom.pos.y, atom.pos.z),
                     atom.occ, atom.b_iso);
  }
  return all.size() - first;
}

// A protein residue as read, before its atoms join the structure's store.
struct ReadResidue {
  chemical::AminoAcid amino_acid;
  conformation::PdbLabel label;
  bool starts_chain;
};

pose::Pose protein_residues(const gemmi::Model& model) {
  std::vector<ReadResidue> read;
  // The atoms of all residues in one array, as the store keeps them.
  std::vector<conformation::Atom> atoms;
  std::vector<std::size_t> counts;
  std::size_t room = 0;
  for (const auto& chain : model.chains)
    for (const auto& residue : chain.residues)
      if (chemical::amino_acid_for(residue.name)) room += residue.atoms.size();
  atoms.reserve(room);
  for (const auto& chain : model.chains) {
    bool chain_started = false;
    std::optional<conformation::PdbLabel> previous_label;
    for (const auto& residue : chain.residues) {
      const auto amino_acid = chemical::amino_acid_for(residue.name);
      if (!amino_acid || !is_polymer_residue(residue)) continue;
      conformation::PdbLabel label{chain.name, residue.seqid.num.has_value() ? residue.seqid.num.value : 0,
                                   residue.seqid.icode};
      // A second residue at the same place is another conformer of the
      // previous one (microheterogeneity); its first conformer is kept.
      if (previous_label == label) continue;
      const std::size_t count = append_first_location_atoms(residue, atoms);
      if (count == 0) continue;
      previous_label = label;
      counts.push_back(count);
      read.push_back({*amino_acid, std::move(label), !chain_started});
      chain_started = true;
    }
  }

  std::string sequence;
  std::vector<bool> chain_starts;
  chain_starts.reserve(read.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    sequence += read[k].amino_acid.name1;
    chain_starts.push_back(read[k].starts_chain || (k > 0 && read[k].label.chain_id != read[k - 1].label.chain_id));
  }
  const auto shared_atoms =
      conformation::AtomStore::make(std::move(atoms), counts, std::move(sequence), std::move(chain_starts));
  pose::Pose pose;
  for (std::size_t k = 0; k < read.size(); ++k) {
    pose.append_residue(conformation::Residue(std::string(read[k].amino_acid.name3), read[k].amino_acid.name1, true,
                                              shared_atoms[k], std::move(read[k].label)),
                        read[k].starts_chain);
  }
  return pose;
}

}  // namespace

pose::Pose read_structure(const std::string& path) {
  std::string content = file_content(path);
  const auto structure = parse(path, content);
  if (structure.models.empty() || !has_atoms(structure.models.front()))
    fail(path, "not a structure file (no atom records)");
  auto pose = protein_residues(structure.models.front());
  if (pose.empty()) fail(path, "no protein residue");
  return pose;
}

}  // namespace core::io::pdb
