// Score's printing and sliding-mean arithmetic.
#include "profiles/Score.hh"

#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>

namespace {

// Fixed with 2 decimals, right-aligned in 7 characters, without leaving the
// format on the caller's stream.
std::string table_value(float value) {
  std::ostringstream text;
  // The width is a minimum: -1.0 is padded to 7 characters, but 12345.67 takes 8 and shifts the
  // columns after it.
  text << std::fixed << std::setprecision(2) << std::setw(7) << value;
  return text.str();
}

bool selects_every_title(const std::string& which) { return which.empty() || which == "all" || which == "ALL"; }

}  // namespace

void Score::show() const {
  for (const auto& [title, value] : scores) std::cout << " " << title << ": " << value << " ";
}

void Score::write_score_title(std::ostream& out) const {
  if (scores.empty()) return;
  for (const auto& entry : scores) out << entry.first << ", ";
  out << '\n';
}

void Score::write_rsd_scores(std::ostream& out, const std::string& which) const {
  if (scores.empty()) return;
  const bool every_title = selects_every_title(which);
  for (const auto& [title, value] : scores) {
    // FRAGMENT_RMSD accompanies any single title asked for, so selecting AP_RDS can print two
    // columns, in title order and not in the order requested.
    if (every_title || title == which || title == "FRAGMENT_RMSD") out << table_value(value);
  }
  out << '\n';
}

Score& Score::operator/=(float d) {
  // These names must match the ones ResidueProfile::operator+= stores its sums under, or the
  // division would act on fresh 0.0 entries and leave the sums undivided.
  const std::string prefix = sliding_after_normalization ? "NORMALIZED_SLIDING_MEAN_" : "SLIDING_MEAN_";
  for (const char* base : {"AP_RDS", "AP_STD"}) scores[prefix + base] /= d;
  return *this;
}
