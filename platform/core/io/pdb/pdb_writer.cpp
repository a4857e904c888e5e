#include "core/io/pdb/pdb_writer.hh"

#include <cmath>
#include <cstring>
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
std::string_view atom_name_field(const conformation::Atom& atom) {
  const std::string& name = atom.name();
  if (name.size() > 4) throw std::runtime_error("atom name \"" + name + "\" is longer than 4 characters");
  return name;
}

// Columns 21-22: one-character ids go to column 22, as the format has it.
std::string_view chain_field(const std::string& chain_id) {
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

constexpr double power_of_ten(std::size_t exponent) { return exponent == 0 ? 1.0 : 10.0 * power_of_ten(exponent - 1); }

// One record in its line of a file's text, which holds blanks up to the end
// of the line: fields one after another, each aligned in its columns as
// printf aligns them ("%5zu", "%-4s", "%8.3f", ...). finish() refuses the
// record when a value was wider than its field.
class Record {
public:
  explicit Record(char* line) : next_(line) {}

  template <std::size_t size>
  void text(const char (&literal)[size]) {
    std::memcpy(next_, literal, size - 1);
    next_ += size - 1;
  }
  void character(char c) { *next_++ = c; }
  void right(std::string_view value, std::size_t width) {
    if (value.size() > width) return overflow();
    next_ += width - value.size();
    put(value, value.size());
  }
  void left(std::string_view value, std::size_t width) {
    if (value.size() > width) return overflow();
    put(value, width);
  }
  // A number that certainly fits its columns is written straight into them
  // (they hold blanks); any other one is measured first.
  template <std::size_t width, class Integer>
  void integer(Integer value) {
    constexpr auto highest = static_cast<long long>(power_of_ten(width)) - 1;
    constexpr auto lowest = 1 - static_cast<long long>(power_of_ten(width - 1));
    if (static_cast<long long>(value) <= highest && static_cast<long long>(value) >= lowest) {
      utility::fmt::write_integer_before(next_ + width, value);
      next_ += width;
      return;
    }
    number<width>([value](char* end) { return utility::fmt::write_integer_before(end, value); });
  }
  template <std::size_t width, int decimals>
  void fixed(double value) {
    // Below highest and above lowest the value rounds to at most width characters.
    constexpr double step = 1.0 / power_of_ten(decimals);
    constexpr double highest = power_of_ten(width - decimals - 1) - step;
    constexpr double lowest = -(power_of_ten(width - decimals - 2) - step);
    if (value < highest && value > lowest) {
      utility::fmt::write_fixed_before<decimals>(next_ + width, value);
      next_ += width;
      return;
    }
    number<width>([value](char* end) { return utility::fmt::write_fixed_before<decimals>(end, value); });
  }

  void finish(const conformation::Residue& residue) const {
    if (overflowed_)
      throw std::runtime_error("a value of residue " + residue_description(residue) + " does not fit the PDB columns");
  }

private:
  // Copies the few characters of value and moves on by columns (the blanks
  // after them are there already).
  void put(std::string_view value, std::size_t columns) {
    for (std::size_t k = 0; k < value.size(); ++k) next_[k] = value[k];
    next_ += columns;
  }
  // The number that write_before writes before the end of a buffer,
  // right-aligned in the next width columns: formatted after blanks and
  // copied as a whole field.
  template <std::size_t width, class WriteBefore>
  void number(WriteBefore write_before) {
    char field[utility::fmt::fixed_room];
    char* const end = field + sizeof field;
    std::memset(end - width, ' ', width);
    const char* first = write_before(end);
    if (static_cast<std::size_t>(end - first) > width) return overflow();
    std::memcpy(next_, end - width, width);
    next_ += width;
  }
  // A value too wide for its field: the record is refused, and nothing more
  // is written into it, so that it cannot run past its line.
  void overflow() {
    overflowed_ = true;
    next_ = scratch_;
  }

  char* next_;
  bool overflowed_ = false;
  char scratch_[record_width];
};

void append_atom(char* line, std::size_t serial, const conformation::Atom& atom, const conformation::Residue& residue) {
  const auto& position = atom.xyz();
  if (!std::isfinite(position.x()) || !std::isfinite(position.y()) || !std::isfinite(position.z()))
    throw std::runtime_error("atom " + atom.name() + " of residue " + residue_description(residue) +
                             " has no finite coordinates");
  const auto& label = residue.pdb_label();
  const std::string_view name = atom_name_field(atom);
  const std::string_view chain = chain_field(label.chain_id);
  Record record(line);
  record.text("ATOM  ");
  record.integer<5>(serial);
  record.text(" ");
  if (name.size() < 4 && atom.element().size() != 2) record.text(" ");
  record.left(name, name.size() == 4 || atom.element().size() == 2 ? 4 : 3);
  record.text(" ");
  record.right(residue.name3(), 3);
  record.right(chain, 2);
  record.integer<4>(label.number);
  record.character(label.insertion_code);
  record.text("   ");
  record.fixed<8, 3>(position.x());
  record.fixed<8, 3>(position.y());
  record.fixed<8, 3>(position.z());
  record.fixed<6, 2>(atom.occupancy());
  record.fixed<6, 2>(atom.b_factor());
  record.text("          ");
  record.right(atom.element(), 2);
  record.finish(residue);
}

void append_chain_end(char* line, std::size_t serial, const conformation::Residue& residue) {
  const auto& label = residue.pdb_label();
  Record record(line);
  record.text("TER   ");
  record.integer<5>(serial);
  record.text("      ");
  record.right(residue.name3(), 3);
  record.right(chain_field(label.chain_id), 2);
  record.integer<4>(label.number);
  record.character(label.insertion_code);
  record.finish(residue);
}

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

// The records of residues first..last of pose, a TER record after each
// residue where chain_ends says a chain ends, then END: every record a
// line of its own, blank-padded to the full width.
template <class ChainEnds>
std::string records_text(const pose::Pose& pose, std::size_t first, std::size_t last, ChainEnds chain_ends) {
  std::size_t records = 1;
  for (std::size_t i = first; i <= last; ++i) records += pose.residue(i).natoms() + (chain_ends(i) ? 1 : 0);
  std::string text(records * (record_width + 1), ' ');
  char* line = text.data();
  const auto next_line = [&line] {
    line[record_width] = '\n';
    line += record_width + 1;
  };
  std::size_t serial = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const auto& residue = pose.residue(i);
    for (const auto& atom : residue.atoms()) {
      append_atom(line, ++serial, atom, residue);
      next_line();
    }
    if (chain_ends(i)) {
      append_chain_end(line, ++serial, residue);
      next_line();
    }
  }
  std::memcpy(line, "END", 3);
  next_line();
  return text;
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
  return records_text(pose, 1, pose.total_residue(), [&pose](std::size_t i) {
    return i == pose.total_residue() || pose.residue(i + 1).chain() != pose.residue(i).chain();
  });
}

std::string pdb_text(const pose::Pose& pose, std::size_t first, std::size_t last) {
  if (first <= last && (first == 0 || last > pose.total_residue()))
    throw std::out_of_range("residues " + std::to_string(first) + ".." + std::to_string(last) +
                            " are outside the pose (1.." + std::to_string(pose.total_residue()) + ")");
  // A window numbers its chains afresh: a chain ends where the chain id changes.
  return records_text(pose, first, last, [&pose, last](std::size_t i) {
    return i == last || pose.residue(i + 1).pdb_label().chain_id != pose.residue(i).pdb_label().chain_id;
  });
}

}  // namespace core::io::pdb
