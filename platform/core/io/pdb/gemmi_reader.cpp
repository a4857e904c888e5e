// The only unit that sees the structure-file library: its headers are large
// and slow to compile. Kept to C++17 (see protein_records.hh).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <gemmi/mmcif.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/pdb.hpp>

#include "core/io/pdb/protein_records.hh"
#include "utility/io/read_file.hh"

namespace core::io::pdb {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw utility::io::FileReadError(path, reason);
}

// Marks a residue id that recurs in a chain: the library files the atoms of
// an id it has met in the chain under that earlier residue, so numbering that
// restarts inside a chain would merge residues of the same number and name.
const char recurrence_mark = '\x01';

// Which occurrence of its residue id each atom record of a chain belongs to:
// 0 for the first, n for the n-th later one. Records of one residue number
// in a row (alternate residue names included, however interleaved) form one
// occurrence of each id among them.
class Recurrences {
public:
  void start_chain() {
    occurrences_.clear();
    group_.clear();
  }

  unsigned occurrence(const gemmi::ResidueId& id) {
    if (group_.empty() || group_.front().first.seqid != id.seqid) group_.clear();
    for (const auto& [seen, occurrence] : group_)
      if (seen.matches(id)) return occurrence;
    const unsigned occurrence = occurrences_[gemmi::ResidueId{id.seqid, {}, id.name}]++;
    group_.emplace_back(id, occurrence);
    return occurrence;
  }

private:
  std::unordered_map<gemmi::ResidueId, unsigned> occurrences_;  // by number and name, segments aside
  std::vector<std::pair<gemmi::ResidueId, unsigned>> group_;    // the ids of the current residue number
};

// The name of a residue without the mark a recurrence adds to it.
std::string unmarked(const std::string& name) { return name.substr(0, name.find(recurrence_mark)); }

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

// The library's reading of a PDB text in memory, with two changes to the
// lines it reads. Every connection record shorter than the 80 columns is
// padded with blanks up to them: the library reads the last fields of these
// records (the distance, the link id) whenever a line reaches into them, past
// its end when it ends inside them; blank columns read as empty fields. An
// atom record of a residue id that recurs in its chain gets a segment id
// (columns 73-76) of its own, the mark and the occurrence, which keeps it
// apart. Lines are split as the library splits them, and every other line
// is passed on as it is.
class PreparedPdbLines {
public:
  PreparedPdbLines(const std::string& path, const char* data, std::size_t size) : path_(path), stream_(data, size) {}

  char* gets(char* line, int size) {
    if (stream_.gets(line, size) == nullptr) return nullptr;
    const std::size_t length = std::strlen(line);
    const bool ends_line = length > 0 && line[length - 1] == '\n';
    const std::size_t columns = ends_line ? length - 1 : length;
    if (static_cast<std::size_t>(size) < full_columns + 2) return line;
    if (gemmi::pdb_impl::is_record_type(line, "ATOM") || gemmi::pdb_impl::is_record_type(line, "HETATM")) {
      mark_recurrence(line, length, columns, ends_line);
    } else if (gemmi::pdb_impl::is_record_type(line, "MODEL") || gemmi::pdb_impl::is_record_type(line, "ENDMDL")) {
      chain_.reset();
    } else if (columns < full_columns && is_connection_record(line)) {
      pad(line, columns, full_columns, ends_line);
    }
    return line;
  }
  int getc() { return stream_.getc(); }

private:
  static constexpr std::size_t full_columns = 80;
  static constexpr std::size_t segment_start = 72;  // columns 73-76, from 0
  static constexpr std::size_t segment_width = 4;
  static constexpr std::size_t shortest_atom_record = 55;

  static void pad(char* line, std::size_t columns, std::size_t to, bool ends_line) {
    std::memset(line + columns, ' ', to - columns);
    std::size_t end = to;
    if (ends_line) line[end++] = '\n';
    line[end] = '\0';
  }

  // The chain and residue id read as the library reads them.
  void mark_recurrence(char* line, std::size_t length, std::size_t columns, bool ends_line) {
    if (length < shortest_atom_record) return;  // the library refuses the line
    const std::string chain = gemmi::pdb_impl::read_string(line + 20, 2);
    if (!chain_ || *chain_ != chain) {
      chain_ = chain;
      recurrences_.start_chain();
    }
    gemmi::ResidueId id = gemmi::pdb_impl::read_res_id(line + 22, line + 17);
    if (length > segment_start) id.segment = gemmi::pdb_impl::read_string(line + segment_start, segment_width);
    const unsigned occurrence = recurrences_.occurrence(id);
    if (occurrence == 0) return;
    if (columns < segment_start + segment_width) pad(line, columns, segment_start + segment_width, ends_line);
    line[segment_start] = recurrence_mark;
    unsigned rest = occurrence;
    for (std::size_t k = segment_width - 1; k > 0; --k, rest /= digits.size())
      line[segment_start + k] = digits[rest % digits.size()];
    if (rest != 0)
      fail(path_, "residue " + id.str() + " recurs more than " + std::to_string(max_occurrence()) +
                      " times in chain \"" + chain + "\"");
  }

  static constexpr std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static std::size_t max_occurrence() { return digits.size() * digits.size() * digits.size() - 1; }

  const std::string& path_;
  gemmi::MemoryStream stream_;
  std::optional<std::string> chain_;  // none at the start of a model
  Recurrences recurrences_;
};

// The same for the atom rows of an mmCIF text: a recurring residue id gets
// the mark and its occurrence after its residue name. The rows are grouped
// into models and chains, and their residue ids read, as the library does.
void keep_recurrences_apart(gemmi::cif::Block& block) {
  enum { kSeq = 0, kInsCode, kAuthComp, kLabelComp, kAuthAsym, kLabelAsym, kModel };
  gemmi::cif::Table table =
      block.find("_atom_site.", {"auth_seq_id", "?pdbx_PDB_ins_code", "?auth_comp_id", "?label_comp_id",
                                 "?auth_asym_id", "?label_asym_id", "?pdbx_PDB_model_num"});
  if (!table.ok() || table.length() == 0) return;
  const int comp = table.first_of(kAuthComp, kLabelComp);
  const int asym = table.first_of(kAuthAsym, kLabelAsym);
  if (!table.has_column(comp) || !table.has_column(asym)) return;
  std::string model = table.has_column(kModel) ? table[0].str(kModel) : "";
  std::optional<std::string> chain;
  Recurrences recurrences;
  for (auto row : table) {
    if (row.has(kModel) && row[kModel] != model) {
      model = row.str(kModel);
      chain.reset();
    }
    const std::string chain_name = gemmi::cif::as_string(row[asym]);
    if (!chain || *chain != chain_name) {
      chain = chain_name;
      recurrences.start_chain();
    }
    const std::string name = gemmi::cif::as_string(row[comp]);
    const auto id =
        gemmi::impl::make_resid(name, gemmi::cif::as_string(row[kSeq]), row.has(kInsCode) ? &row[kInsCode] : nullptr);
    if (const unsigned occurrence = recurrences.occurrence(id); occurrence > 0)
      row[comp] = name + recurrence_mark + std::to_string(occurrence);
  }
}

gemmi::Structure parse(const std::string& path, const std::string& content, TextFormat format) {
  try {
    if (format == TextFormat::pdb)
      return gemmi::pdb_impl::read_pdb_from_stream(PreparedPdbLines(path, content.data(), content.size()), path,
                                                   gemmi::PdbReadOptions());
    auto document = gemmi::cif::read_memory(content.data(), content.size(), path.c_str());
    if (document.blocks.empty()) return gemmi::Structure();
    keep_recurrences_apart(document.blocks.front());
    return gemmi::make_structure(document);
  } catch (const utility::io::FileReadError&) {
    throw;
  } catch (const std::exception& error) {
    fail(path, std::string("not a structure file (") + error.what() + ")");
  }
}

// The model's number in the file, or its place (from 1) where that is no
// integer.
int model_number(const gemmi::Model& model, std::size_t place) {
  const char* name = model.name.c_str();
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(name, &end, 10);
  if (end == name || *end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return static_cast<int>(place);
  return static_cast<int>(number);
}

std::string residue_text(const gemmi::Chain& chain, const gemmi::Residue& residue) {
  std::string text = unmarked(residue.name) + " " + residue.seqid.str();
  if (!chain.name.empty()) text += " chain " + chain.name;
  return text;
}

// Every atom of the model, whatever is later kept of it, lies somewhere.
void check_coordinates(const std::string& path, const gemmi::Model& model, int number) {
  for (const auto& chain : model.chains)
    for (const auto& residue : chain.residues)
      for (const auto& atom : residue.atoms)
        if (!std::isfinite(atom.pos.x) || !std::isfinite(atom.pos.y) || !std::isfinite(atom.pos.z))
          fail(path, "model " + std::to_string(number) + ", residue " + residue_text(chain, residue) + ", atom " +
                         atom.name + ": a coordinate is not a finite number");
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
      if (chemical::amino_acid_for(unmarked(residue.name))) room += residue.atoms.size();
  records.atoms.reserve(room);
  for (const auto& chain : model.chains) {
    bool chain_started = false;
    std::optional<std::tuple<int, char>> previous_label;
    for (const auto& residue : chain.residues) {
      const auto amino_acid = chemical::amino_acid_for(unmarked(residue.name));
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

std::vector<ModelRecords> protein_records(const std::string& path, const std::string& content, TextFormat format,
                                          bool all_models) {
  const auto structure = parse(path, content, format);
  if (structure.models.empty() || !has_atoms(structure.models.front()))
    fail(path, "not a structure file (no atom records)");
  std::vector<ModelRecords> models;
  const std::size_t count = all_models ? structure.models.size() : 1;
  for (std::size_t k = 0; k < count; ++k) {
    const gemmi::Model& model = structure.models[k];
    const int number = model_number(model, k + 1);
    check_coordinates(path, model, number);
    models.push_back({number, protein_residues(model)});
  }
  return models;
}

}  // namespace core::io::pdb
