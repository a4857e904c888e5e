/*
 * Turns option texts into typed values, checks them against their table rows, and writes them back
 * as text. set() passes a text to read_value, which picks a strict, lenient, choice or list reader
 * from the row, and keeps the result under the row's key. The getters go through value_of, which
 * looks at the given values first and otherwise reads the row's default text afresh at each query.
 * Refused texts raise an OptionError that names the key. recorded() and shared_by_slices() format
 * the same values for the run's outputs, but write single reals differently.
 */
#include "front/OptionValues.hh"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

OptionError refused(const OptionRow& row, std::string_view text, const std::string& read_as = {}) {
  return OptionError(std::string(row.key) + " " + std::string(text) +
                     (read_as.empty() ? "" : " (read as " + read_as + ")") + ": it must be " + requirement(row));
}

OptionError without_value(const OptionRow& row, const std::string& why = {}) {
  return OptionError(std::string(row.key) + " has no value" + why + ": it must be " + requirement(row));
}

bool whole_in_range(const OptionRow& row, std::int64_t number) {
  // A negative number that passes min is below every unsigned max, so it is not cast: -1 would
  // become 18446744073709551615 and fail a max of 100.
  return number >= row.min && (number < 0 || static_cast<std::uint64_t>(number) <= row.max);
}

bool real_in_range(const OptionRow& row, double number) {
  // isfinite turns away NaN and the infinities, which both number parsers accept as words. With
  // real_min 0 and above_min set, 0 is refused and 0.001 passes.
  return std::isfinite(number) && (row.above_min ? number > row.real_min : number >= row.real_min) &&
         number <= row.real_max;
}

// As the C library reads a base-10 integer, within 32 bits.
ReadValue lenient_whole(const OptionRow& row, const std::string& text) {
  char* end = nullptr;
  // strtoll sets errno on failure but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // ERANGE covers what overflows 64 bits; the two bounds catch what fits there but not in 32 bits,
  // such as 3000000000.
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) throw refused(row, text);
  // Set only when text is left over: "12abc" gives 12 and "12", "abc" gives 0 and "0", while " 12"
  // is used up and gives an empty read_as.
  const std::string read_as = end != text.c_str() + text.size() ? std::to_string(number) : "";
  if (!whole_in_range(row, number)) throw refused(row, text, read_as);
  return {static_cast<std::int64_t>(number), read_as};
}

ReadValue lenient_real(const OptionRow& row, const std::string& text) {
  char* end = nullptr;
  // Overflow needs no errno test here: strtod then returns an infinity, which real_in_range
  // refuses.
  const double number = std::strtod(text.c_str(), &end);
  const std::string read_as = end != text.c_str() + text.size() ? value_text(number) : "";
  if (!real_in_range(row, number)) throw refused(row, text, read_as);
  return {number, read_as};
}

// The whole text a plain decimal number.
ReadValue strict_whole(const OptionRow& row, const std::string& text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and, for an unsigned number, takes no sign. It stops at the first
  // character that is no digit, so "12x" is caught by stop != end, and an empty text is an error.
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // Any unsigned number satisfies a min of 0 or less; casting a min of -1 would give a huge bound
  // that refuses nearly everything.
  const bool in_range = (row.min <= 0 || number >= static_cast<std::uint64_t>(row.min)) && number <= row.max;
  if (error != std::errc() || stop != end || !in_range) throw refused(row, text);
  return {number, {}};
}

ReadValue strict_real(const OptionRow& row, const std::string& text) {
  double number = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end || !real_in_range(row, number)) throw refused(row, text);
  return {number, {}};
}

ReadValue choice(const OptionRow& row, const std::string& text) {
  for (std::size_t start = 0;;) {
    // For "0|1" and the text "1", the first word is "0" (bar at 1), then start is 2 and bar is
    // npos. The length bar - start is then larger than what remains, so substr takes the last word
    // to its end.
    const std::size_t bar = row.value_name.find('|', start);
    if (row.value_name.substr(start, bar - start) == text) return {text, {}};
    if (bar == std::string_view::npos) throw refused(row, text);
    start = bar + 1;
  }
}

// The values between the commas of text, each read strictly.
template <class Number>
ReadValue listed(const OptionRow& row, const std::string& text,
                 ReadValue (*read_one)(const OptionRow&, const std::string&)) {
  std::vector<Number> values;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    try {
      // An empty piece, as in "3,,9" or after the comma of "3,", reaches the strict reader and is
      // refused there.
      values.push_back(std::get<Number>(read_one(row, text.substr(start, comma - start)).value));
    } catch (const OptionError&) {
      // The inner error names just the piece; this one shows the whole list, so "3,x,9" is
      // reported in full.
      throw refused(row, text);
    }
    // Compares the new value with those before it as numbers, not as text: "3,03" counts as a
    // repeat.
    if (row.distinct && std::find(values.begin(), values.end() - 1, values.back()) != values.end() - 1)
      throw refused(row, text);
    if (comma == std::string::npos) return {values, {}};
    start = comma + 1;
  }
}

}  // namespace

ReadValue read_value(const OptionRow& row, const std::string& text, bool lenient) {
  // Lists of numbers are read strictly even when lenient is asked for.
  if (row.list && row.kind == ValueKind::whole) return listed<std::uint64_t>(row, text, strict_whole);
  if (row.list && row.kind == ValueKind::real) return listed<double>(row, text, strict_real);
  switch (row.kind) {
    case ValueKind::text:
      return {text, {}};
    case ValueKind::whole:
      return lenient ? lenient_whole(row, text) : strict_whole(row, text);
    case ValueKind::real:
      return lenient ? lenient_real(row, text) : strict_real(row, text);
    case ValueKind::choice:
      return choice(row, text);
    case ValueKind::flag:
      break;
  }
  throw OptionError(std::string(row.key) + " is a switch: it takes no value");
}

namespace {

// A word that stands for a key of front: one of its options or the help.
bool is_key(Front front, std::string_view word) {
  // Lets set() notice a missing value, where the next key of the command line stands in its place.
  return find_option(front, word) || word == "-h" || word == "--help" || (front == Front::main && word == "--version");
}

// A negative number wraps modulo 2^64: -1 becomes 18446744073709551615. An alternative that is not
// a whole number raises std::bad_variant_access.
std::uint64_t widened(const OptionValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return static_cast<std::uint64_t>(*number);
  return std::get<std::uint64_t>(value);
}

}  // namespace

std::string value_text(const OptionValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* real = std::get_if<double>(&value)) {
    char digits[32];
    // The shortest form is sought for the float, not the double, so 0.1 stored as a float is
    // written "0.1" and not with the digits of its widened value.
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<float>(*real)).ptr;
    return std::string(digits, end);
  }
  const auto joined = [](const auto& values) {
    std::string text;
    for (const auto& one : values) text += (text.empty() ? "" : ",") + value_text(one);
    return text;
  };
  if (const auto* numbers = std::get_if<std::vector<std::uint64_t>>(&value)) return joined(*numbers);
  if (const auto* reals = std::get_if<std::vector<double>>(&value)) return joined(*reals);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "1" : "0";
  // Only the signed and the unsigned whole number are left at this point.
  return std::to_string(widened(value));
}

const OptionRow& OptionValues::row_of(std::string_view key) const {
  const OptionRow* row = find_option(front_, key);
  if (!row) {
    const std::string nearest = nearest_key(front_, key);
    throw OptionError("unknown option " + std::string(key) +
                      (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  return *row;
}

void OptionValues::set(std::string_view key, std::string_view given_text) {
  const OptionRow& row = row_of(key);
  const std::string text(given_text);
  const bool lenient = row.lenient && front_ == Front::main;
  if (row.kind == ValueKind::flag) throw OptionError(std::string(row.key) + " is a switch: it takes no value");
  // On the main program an empty value counts as absent.
  if (text.empty() && front_ == Front::main) {
    if (const auto found = given_.find(row.key); found != given_.end()) given_.erase(found);
    return;
  }
  if (text.empty()) throw without_value(row);
  // A lenient row skips this test and takes a text that looks like a key as its value.
  if (!lenient && is_key(front_, text)) throw without_value(row, " (" + text + " is an option)");
  // Reading comes before any change, so a refused text leaves the value given earlier in place.
  const ReadValue reading = read_value(row, text, lenient);
  if (!reading.read_as.empty())
    warnings_.push_back("  warning: " + std::string(row.key) + " " + text + " is read as " + reading.read_as);
  given_.insert_or_assign(std::string(row.key), Given{text, reading.value});
}

void OptionValues::set_flag(std::string_view key) {
  const OptionRow& row = row_of(key);
  if (row.kind != ValueKind::flag) throw without_value(row);
  given_.insert_or_assign(std::string(row.key), Given{{}, true});
}

// The default is read strictly even for a lenient row, so it must be a valid strict text or each
// query without a given value throws. A whole number may thus be held signed (read leniently) or
// unsigned (default); widened() takes both.
std::optional<OptionValue> OptionValues::value_of(std::string_view key) const {
  const OptionRow* row = find_option(front_, key);
  if (!row) return std::nullopt;
  if (const auto found = given_.find(key); found != given_.end()) return found->second.value;
  if (row->default_value.empty()) return std::nullopt;
  return read_value(*row, std::string(row->default_value), false).value;
}

std::optional<std::string> OptionValues::text(std::string_view key) const {
  const auto value = value_of(key);
  if (!value) return std::nullopt;
  return value_text(*value);
}

std::optional<std::uint64_t> OptionValues::number(std::string_view key) const {
  const auto value = value_of(key);
  if (!value) return std::nullopt;
  return widened(*value);
}

std::optional<double> OptionValues::real(std::string_view key) const {
  const auto value = value_of(key);
  if (!value) return std::nullopt;
  return std::get<double>(*value);
}

std::vector<std::uint64_t> OptionValues::numbers(std::string_view key) const {
  const auto value = value_of(key);
  if (!value) return {};
  if (const auto* list = std::get_if<std::vector<std::uint64_t>>(&*value)) return *list;
  // The braces make a vector of one element holding the number, not a vector of that length.
  return {widened(*value)};
}

std::vector<double> OptionValues::reals(std::string_view key) const {
  const auto value = value_of(key);
  if (!value) return {};
  if (const auto* list = std::get_if<std::vector<double>>(&*value)) return *list;
  return {std::get<double>(*value)};
}

// A switch is on by being present in given_; the row's default value is not consulted.
bool OptionValues::flag(std::string_view key) const { return given_.contains(key); }

void OptionValues::check_required() const {
  for (const OptionRow* row : options_of(front_)) {
    // Looks at given values only, so a default does not satisfy a required row.
    if (row->required && !given(row->key)) {
      throw OptionError(std::string(row->key) + " is missing: it must be given, " + requirement(*row));
    }
  }
}

std::vector<std::pair<std::string, std::string>> OptionValues::recorded() const {
  std::vector<std::pair<std::string, std::string>> options;
  for (const OptionRow* row : options_of(front_)) {
    if (row->recorded) options.emplace_back(row->key, text(row->key).value_or(""));
  }
  return options;
}

std::vector<std::pair<std::string, std::string>> OptionValues::shared_by_slices() const {
  std::vector<std::pair<std::string, std::string>> options;
  for (const OptionRow* row : options_of(front_)) {
    if (!row->shared_by_slices) continue;
    const std::optional<OptionValue> value = value_of(row->key);
    // Compares the written form with the table's text: with a default of "1", a real given as
    // "1.0" is written "1" and left out.
    if (row->unrecorded_in_slices_at_default && value && value_text(*value) == row->default_value) continue;
    std::string text(row->unset_record);
    if (value && std::holds_alternative<double>(*value)) {
      char digits[32];
      // Nine significant digits tell any two single-precision numbers apart; 0.1 is written
      // 0.100000001 here, while value_text gives "0.1". Lists of reals still go through
      // value_text.
      std::snprintf(digits, sizeof digits, "%.9g", static_cast<double>(static_cast<float>(std::get<double>(*value))));
      text = digits;
    } else if (value) {
      text = value_text(*value);
    }
    options.emplace_back(row->key, text);
  }
  return options;
}
