#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "front/OptionTable.hh"

// A command line, or options given in-process, that cannot be used; the text
// names the option and what it must be.
class OptionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The value of an option as read: text (a text or a choice), a whole number
// (signed when read leniently), a real, a switch, or a list of whole numbers
// or of reals.
using OptionValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, std::vector<std::uint64_t>,
                                 std::vector<double>>;

// A value read from its text, and the number the text was read as when it
// was read only in part (leniently).
struct ReadValue {
  OptionValue value;
  std::string read_as;
};
// Reads text as a value of row, leniently as the C library reads numbers or
// strictly (the whole text). Raises OptionError naming the option and what
// it must be.
ReadValue read_value(const OptionRow& row, const std::string& text, bool lenient);

// The options of one front as given, read and checked against their rows, with
// the defaults of those not given.
class OptionValues {
public:
  explicit OptionValues(Front front) : front_(front) {}

  Front front() const { return front_; }

  // Reads text as the value of key, replacing one given before. On the main
  // program a lenient row reads it as the C library does; a text read only in
  // part gives a warning line (warnings()). Raises OptionError for a key the
  // front does not take, an empty value, a value that is itself a key of the
  // front (unless read leniently), and a value the row does not allow.
  void set(std::string_view key, std::string_view text);
  // Switches on the flag key.
  void set_flag(std::string_view key);

  bool given(std::string_view key) const { return given_.contains(key); }
  // The value given, else the default; none when there is neither or the
  // front does not take key. A whole number read leniently is widened to 64
  // bits, as the run holds it.
  std::optional<std::string> text(std::string_view key) const;
  std::optional<std::uint64_t> number(std::string_view key) const;
  std::optional<double> real(std::string_view key) const;
  // The values of a list, or the one value of a single whole number or real.
  std::vector<std::uint64_t> numbers(std::string_view key) const;
  std::vector<double> reals(std::string_view key) const;
  bool flag(std::string_view key) const;

  // "  warning: " lines of values read only in part, in the order given.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Raises OptionError naming the first required option that is not given.
  void check_required() const;

  // The recorded options after defaulting, in table order, as (key, value
  // text); an option without a value has an empty text.
  std::vector<std::pair<std::string, std::string>> recorded() const;
  // The options the slices of one run share, as (key, value text), a real
  // with nine significant digits; an option without a value has the row's
  // unset_record.
  std::vector<std::pair<std::string, std::string>> shared_by_slices() const;

private:
  struct Given {
    std::string text;
    OptionValue value;
  };
  // The value of key as the run holds it, given or default.
  std::optional<OptionValue> value_of(std::string_view key) const;
  const OptionRow& row_of(std::string_view key) const;

  Front front_;
  std::map<std::string, Given, std::less<>> given_;
  std::vector<std::string> warnings_;
};

// The text a value is written as: a whole number in decimal (a signed one
// widened to 64 bits), a real in the fewest digits that read back as the
// same single-precision number, a list's values separated by commas.
std::string value_text(const OptionValue& value);
