#include "core/io/pdb/pdb_writer.hh"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace core::io::pdb {

namespace {

constexpr std::size_t record_width = 80;

// Columns 13-16: a four-character name fills them; shorter names start in
// column 14 unless the element has two letters (so " CA " is a carbon alpha
// and "CA  " a calcium).
std::string atom_name_field(const conformation::Atom& atom) {
  const std::string& name = atom.name();
  if (name.size() > 4) throw std::runtime_error("atom name \"" + name + "\" is longer than 4 characters");
  if (name.size() == 4 || atom.element().size() == 2) return name;
  return " " + name;
}

// Columns 21-22: one-character ids go to column 22, as the format has it.
std::string chain_field(const std::string& chain_id) {
  if (chain_id.size() > 2) throw std::runtime_error("chain id \"" + chain_id + "\" is longer than 2 characters");
  return chain_id;
}

std::string residue_description(const conformation::Residue& residue) {
  const auto& label = residue.pdb_label();
  std::string text = residue.name3() + " " + std::to_string(label.number);
  if (label.insertion_code != ' ') text += label.insertion_code;
  if (!label.chain_id.empty()) text += " chain " + label.chain_id;
  return text;
}

// Appends a formatted record padded to the full width. A record longer than
// its fields' columns means a value overflowed its field.
void append_record(std::string& text, const char* record, int length, int field_columns,
                   const conformation::Residue& residue) {
  if (length != field_columns)
    throw std::runtime_error("a value of residue " + residue_description(residue) +
                             " does not fit the PDB columns");
  text.append(record, static_cast<std::size_t>(length));
  text.append(record_width - static_cast<std::size_t>(length), ' ');
  text += '\n';
}

void append_atom(std::string& text, std::size_t serial, const conformation::Atom& atom,
                 const conformation::Residue& residue) {
  const auto& position = atom.xyz();
  if (!std::isfinite(position.x()) || !std::isfinite(position.y()) || !std::isfinite(position.z()))
    throw std::runtime_error("atom " + atom.name() + " of residue " + residue_description(residue) +
                             " has no finite coordinates");
  const auto& label = residue.pdb_label();
  char record[128];
  const int length = std::snprintf(record, sizeof record,
                                   "ATOM  %5zu %-4s %3s%2s%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s",
                                   serial, atom_name_field(atom).c_str(), residue.name3().c_str(),
                                   chain_field(label.chain_id).c_str(), label.number, label.insertion_code,
                                   position.x(), position.y(), position.z(), atom.occupancy(), atom.b_factor(),
                                   atom.element().c_str());
  append_record(text, record, length, 78, residue);
}

void append_chain_end(std::string& text, std::size_t serial, const conformation::Residue& residue) {
  const auto& label = residue.pdb_label();
  char record[128];
  const int length = std::snprintf(record, sizeof record, "TER   %5zu      %3s%2s%4d%c", serial,
                                   residue.name3().c_str(), chain_field(label.chain_id).c_str(), label.number,
                                   label.insertion_code);
  append_record(text, record, length, 27, residue);
}

}  // namespace

std::string pdb_text(const pose::Pose& pose) {
  std::string text;
  std::size_t serial = 0;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    for (const auto& atom : residue.atoms()) append_atom(text, ++serial, atom, residue);
    const bool chain_ends = i == pose.total_residue() || pose.residue(i + 1).chain() != residue.chain();
    if (chain_ends) append_chain_end(text, ++serial, residue);
  }
  text += "END";
  text.append(record_width - 3, ' ');
  text += '\n';
  return text;
}

}  // namespace core::io::pdb
