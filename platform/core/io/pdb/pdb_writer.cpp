#include "core/io/pdb/pdb_writer.hh"

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "utility/fmt.hh"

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

// One record appended to a file's text, its fields formatted as printf
// formats them ("%5zu", "%-4s", "%8.3f", ...); finish() catches a value that
// overflowed its field.
class Record : public utility::fmt::Fields {
public:
  explicit Record(std::string& text) : Fields(text), text_(text), start_(text.size()) {}

  // Pads the record to the full width and ends its line. A record longer
  // than its fields' columns means a value overflowed its field.
  void finish(std::size_t field_columns, const conformation::Residue& residue) {
    const std::size_t length = text_.size() - start_;
    if (length != field_columns)
      throw std::runtime_error("a value of residue " + residue_description(residue) + " does not fit the PDB columns");
    text_.append(record_width - length, ' ');
    text_ += '\n';
  }

private:
  std::string& text_;
  std::size_t start_;
};

void append_atom(std::string& text, std::size_t serial, const conformation::Atom& atom,
                 const conformation::Residue& residue) {
  const auto& position = atom.xyz();
  if (!std::isfinite(position.x()) || !std::isfinite(position.y()) || !std::isfinite(position.z()))
    throw std::runtime_error("atom " + atom.name() + " of residue " + residue_description(residue) +
                             " has no finite coordinates");
  const auto& label = residue.pdb_label();
  Record record(text);
  record.text("ATOM  ");
  record.integer(serial, 5);
  record.text(" ");
  record.left(atom_name_field(atom), 4);
  record.text(" ");
  record.right(residue.name3(), 3);
  record.right(chain_field(label.chain_id), 2);
  record.integer(label.number, 4);
  record.text({&label.insertion_code, 1});
  record.text("   ");
  record.fixed(position.x(), 3, 8);
  record.fixed(position.y(), 3, 8);
  record.fixed(position.z(), 3, 8);
  record.fixed(atom.occupancy(), 2, 6);
  record.fixed(atom.b_factor(), 2, 6);
  record.text("          ");
  record.right(atom.element(), 2);
  record.finish(78, residue);
}

void append_chain_end(std::string& text, std::size_t serial, const conformation::Residue& residue) {
  const auto& label = residue.pdb_label();
  Record record(text);
  record.text("TER   ");
  record.integer(serial, 5);
  record.text("      ");
  record.right(residue.name3(), 3);
  record.right(chain_field(label.chain_id), 2);
  record.integer(label.number, 4);
  record.text({&label.insertion_code, 1});
  record.finish(27, residue);
}

constexpr double power_of_ten(std::size_t exponent) { return exponent == 0 ? 1.0 : 10.0 * power_of_ten(exponent - 1); }

// Whether value, formatted, takes at most width characters.
bool fits_exactly(double value, int decimals, std::size_t width) {
  if (!std::isfinite(value)) return false;
  std::string text;
  utility::fmt::Fields(text).fixed(value, decimals, 0);
  return text.size() <= width;
}

// Whether value takes at most width characters in fixed notation with the
// given decimals; most values are told by their size alone.
template <int decimals, std::size_t width>
bool fits_fixed(double value) {
  constexpr std::size_t integer_digits = width - decimals - 1;
  constexpr double above_lowest = 1 - power_of_ten(integer_digits - 1);
  constexpr double below_highest = power_of_ten(integer_digits) - 1;
  return (value > above_lowest && value < below_highest) || fits_exactly(value, decimals, width);
}

[[noreturn]] void unwritable(const conformation::Residue& residue, const std::string& reason) {
  throw std::runtime_error("residue " + residue_description(residue) + ": " + reason);
}

// The residue refused for a value of atom that fits_fixed turned down.
[[noreturn]] void unwritable_value(const conformation::Residue& residue, const conformation::Atom& atom,
                                   const char* field, std::size_t width, double value) {
  if (!std::isfinite(value))
    unwritable(residue, std::string("atom ") + atom.name() + " has a " + field + " that is not a finite number");
  unwritable(residue, std::string("atom ") + atom.name() + " has a " + field + " wider than its " +
                          std::to_string(width) + " PDB columns");
}

}  // namespace

void check_writable(const pose::Pose& pose) {
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    const auto& label = residue.pdb_label();
    if (label.chain_id.size() > 1)
      unwritable(residue, "chain id \"" + label.chain_id + "\" is longer than 1 character");
    if (label.number < -999 || label.number > 9999) unwritable(residue, "residue number outside -999..9999");
    for (const auto& atom : residue.atoms()) {
      if (atom.name().size() > 4) unwritable(residue, "atom name \"" + atom.name() + "\" is longer than 4 characters");
      for (const double coordinate : {atom.xyz().x(), atom.xyz().y(), atom.xyz().z()}) {
        if (!fits_fixed<3, 8>(coordinate)) unwritable_value(residue, atom, "coordinate", 8, coordinate);
      }
      if (!fits_fixed<2, 6>(atom.occupancy())) unwritable_value(residue, atom, "occupancy", 6, atom.occupancy());
      if (!fits_fixed<2, 6>(atom.b_factor())) unwritable_value(residue, atom, "B-factor", 6, atom.b_factor());
    }
  }
}

std::string pdb_text(const pose::Pose& pose) {
  std::size_t records = 1;
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) records += pose.residue(i).natoms() + 1;
  std::string text;
  text.reserve(records * (record_width + 1));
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
