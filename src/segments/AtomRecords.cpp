/*
 * Formats one atom as a fixed-column line of text. atom_record appends the fields from left to
 * right and relies on each one having its exact width, because no column is checked afterwards;
 * the helpers pad numbers and names to that width.
 */
#include "segments/AtomRecords.hh"

#include <stdexcept>
#include <string_view>

#include "utility/fmt.hh"

namespace {

constexpr std::string_view chain_letters = " ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
constexpr char unlisted_chain = '?';

void append_right(std::string& line, const std::string& value, std::size_t width) {
  // A value wider than its field is appended whole, never cut: serial 100000 takes six columns and
  // moves the rest of the line right by one.
  if (value.size() < width) line.append(width - value.size(), ' ');
  line += value;
}

std::string atom_name_field(const core::conformation::Atom& atom) {
  const std::string& name = atom.name();
  if (name.size() > 4) throw std::runtime_error("atom name \"" + name + "\" is longer than 4 characters");
  // The element tells equal names apart: CA of a carbon gets a blank on either side, CA of calcium
  // gets two blanks after it.
  std::string field = name.size() == 4 || atom.element().size() == 2 ? name : " " + name;
  field.resize(4, ' ');
  return field;
}

}  // namespace

char chain_letter(std::size_t chain) { return chain < chain_letters.size() ? chain_letters[chain] : unlisted_chain; }

std::string atom_record(std::size_t serial, const core::conformation::Residue& residue, std::size_t atom) {
  const core::conformation::Atom& a = residue.atom(atom);
  std::string line = "ATOM  ";
  append_right(line, std::to_string(serial), 5);
  line += ' ';
  line += atom_name_field(a);
  line += ' ';
  append_right(line, residue.name3(), 3);
  line += ' ';
  line += chain_letter(residue.chain());
  append_right(line, std::to_string(residue.seqpos()), 4);
  line += "    ";
  line += utility::fmt::F(8, 3, a.xyz().x());
  line += utility::fmt::F(8, 3, a.xyz().y());
  line += utility::fmt::F(8, 3, a.xyz().z());
  const std::string full = utility::fmt::F(6, 2, 1.0);
  line += full;
  line += full;
  return line;
}
