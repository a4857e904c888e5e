// The only unit that sees the structure-file library: its headers are large
// and slow to compile. Kept to C++17 (see protein_records.hh).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <tuple>

#include <gemmi/mmcif.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/pdb.hpp>

#include "core/io/pdb/protein_records.hh"

namespace core::io::pdb {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw std::runtime_error(path + ": " + reason);
}

// Connection records (SSBOND, LINK, CISPEP), told as the library tells record
// types: by their first four letters in any case.
bool is_connection_record(const char* line) {
  for (const char* type : {"SSBO", "LINK", "CISP"}) {
    std::size_t k = 0;
    while (k < 4 && std::toupper(static_cast<unsigned char>(line[k])) == type[k]) ++k;
    if (k == 4) return true;
  }
  return false;
}

// The library's reading of a PDB text in memory, with every connection record
// shorter than the 80 columns padded with blanks up to them: the library reads
// the last fields of these records (the distance, the link id) whenever a line
// reaches into them, past its end when it ends inside them. Blank columns read
// as empty fields. Lines are split as the library splits them, and every
// other line is passed on as it is.
class PaddedConnectionRecords {
public:
  PaddedConnectionRecords(const char* data, std::size_t size) : stream_(data, size) {}

  char* gets(char* line, int size) {
    if (stream_.gets(line, size) == nullptr) return nullptr;
    const std::size_t length = std::strlen(line);
    const bool ends_line = length > 0 && line[length - 1] == '\n';
    const std::size_t columns = ends_line ? length - 1 : length;
    if (columns < full_columns && full_columns + 2 <= static_cast<std::size_t>(size) && is_connection_record(line)) {
      std::memset(line + columns, ' ', full_columns - columns);
      std::size_t end = full_columns;
      if (ends_line) line[end++] = '\n';
      line[end] = '\0';
    }
    return line;
  }
  int getc() { return stream_.getc(); }

private:
  static constexpr std::size_t full_columns = 80;
  gemmi::MemoryStream stream_;
};

gemmi::Structure parse(const std::string& path, const std::string& content, TextFormat format) {
  try {
    if (format == TextFormat::pdb)
      return gemmi::pdb_impl::read_pdb_from_stream(PaddedConnectionRecords(content.data(), content.size()), path,
                                                   gemmi::PdbReadOptions());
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
std::size_t append_first_location_atoms(const gemmi::Residue& residue, std::vector<AtomRecord>& all) {
  const std::size_t first = all.size();
  char kept_location = '\0';
  const auto already_kept = [&all, first](const std::string& name) {
    return std::any_of(all.begin() + static_cast<long>(first), all.end(),
                       [&name](const AtomRecord& kept) { return kept.name == name; });
  };
  for (const auto& atom : residue.atoms) {
    if (atom.altloc != '\0') {
      if (kept_location == '\0') kept_location = atom.altloc;
      if (atom.altloc != kept_location) continue;
    }
    if (already_kept(atom.name)) continue;
    all.push_back({atom.name, upper_element(atom.element), atom.pos.x, atom.pos.y, atom.pos.z, atom.occ, atom.b_iso});
  }
  return all.size() - first;
}

ProteinRecords protein_residues(const gemmi::Model& model) {
  ProteinRecords records;
  std::size_t room = 0;
  for (const auto& chain : model.chains)
    for (const auto& residue : chain.residues)
      if (chemical::amino_acid_for(residue.name)) room += residue.atoms.size();
  records.atoms.reserve(room);
  for (const auto& chain : model.chains) {
    bool chain_started = false;
    std::optional<std::tuple<int, char>> previous_label;
    for (const auto& residue : chain.residues) {
      const auto amino_acid = chemical::amino_acid_for(residue.name);
      if (!amino_acid || !is_polymer_residue(residue)) continue;
      const std::tuple<int, char> label{residue.seqid.num.has_value() ? residue.seqid.num.value : 0,
                                        residue.seqid.icode};
      // A second residue at the same place is another conformer of the
      // previous one (microheterogeneity); its first conformer is kept.
      if (previous_label == label) continue;
      const std::size_t count = append_first_location_atoms(residue, records.atoms);
      if (count == 0) continue;
      previous_label = label;
      records.residues.push_back(
          {*amino_acid, chain.name, std::get<0>(label), std::get<1>(label), !chain_started, count});
      chain_started = true;
    }
  }
  return records;
}

}  // namespace

TextFormat text_format(const std::string& content) {
  switch (gemmi::coor_format_from_content(content.data(), content.data() + content.size())) {
    case gemmi::CoorFormat::Pdb:
      return TextFormat::pdb;
    case gemmi::CoorFormat::Mmcif:
      return TextFormat::mmcif;
    default:
      return TextFormat::other;
  }
}

ProteinRecords protein_records(const std::string& path, const std::string& content, TextFormat format) {
  const auto structure = parse(path, content, format);
  if (structure.models.empty() || !has_atoms(structure.models.front()))
    fail(path, "not a structure file (no atom records)");
  return protein_residues(structure.models.front());
}

}  // namespace core::io::pdb
