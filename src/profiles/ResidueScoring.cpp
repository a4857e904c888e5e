// ResidueProfile's score profile operations: arithmetic, normalisation,
// ranking and printing of the per-model scores of one position.
#include "road/Residue.hh"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "common/fatal.hh"

namespace {

const std::string unit = "src/Residue";
const std::string normalized_prefix = "NORMALIZED_";

// The title that holds the sliding sum (and then mean) of title:
// "SLIDING_MEAN_AP_RDS" for "AP_RDS", "NORMALIZED_SLIDING_MEAN_AP_RDS" for
// "NORMALIZED_AP_RDS", the title that Score::operator/= divides.
std::string sliding_title(const std::string& title) {
  if (title.starts_with(normalized_prefix)) {
    return normalized_prefix + "SLIDING_MEAN_" + title.substr(normalized_prefix.size());
  }
  return "SLIDING_MEAN_" + title;
}

// (value - min) / (max - min); 0.0 for a range of one value, where every
// model is as good as every other.
float scaled(float value, float min, float max) { return max == min ? 0.0f : (value - min) / (max - min); }

// How many of the ranked models to take for a top-n request: all of them,
// after a warning, when n asks for none or for more than there are.
std::size_t top_count(unsigned long n, std::size_t models) {
  // With 3 models, n = 2 gives 2, while n = 0 and n = 5 both give 3, so the result can cut the
  // ranking without running past its end.
  if (n == 0 || n > models) {
    std::cout << "warning: no proper value for top N." << std::endl;
    return models;
  }
  return n;
}

// The number of leading ranked models whose value is at most cutoff.
std::size_t count_at_most(const ResidueProfile::ScoreRanking& ranking, float cutoff) {
  // Stopping at the first larger value needs an ascending ranking: values -1.0, 0.5 and 2.0 with
  // cutoff 0.5 give 2.
  std::size_t taken = 0;
  while (taken < ranking.size() && ranking[taken].second <= cutoff) ++taken;
  return taken;
}

// A profile of position pos holding copies of the records of the first
// count ranked models.
ResidueProfile profile_of_leading(unsigned long pos, const std::map<std::string, Score>& records,
                                  const ResidueProfile::ScoreRanking& ranking, std::size_t count) {
  std::map<std::string, Score> taken;
  // at() throws for a name without a record, so the ranking has to be built from these same
  // records.
  for (std::size_t k = 0; k < count; ++k) taken.emplace(ranking[k].first, records.at(ranking[k].first));
  // The new profile gets the position and the copied records; the source's settings and recorded
  // minima and maxima are not passed on.
  ResidueProfile selected(pos);
  selected.set_score(taken);
  return selected;
}

// Flushes std::cout first so that earlier output is not held back behind the warning. Since
// control never comes back, the handlers that call this need no return value.
[[noreturn]] void exit_with_warning(const std::string& report) {
  std::cout.flush();
  std::cerr << "warning: " << report << std::endl;
  std::exit(1);
}

}  // namespace

// The first model's titles stand for those of every model, so the heading fits the table only
// while all records hold the same titles.
void ResidueProfile::write_score_title(std::ostream& out) const {
  if (!scores.empty()) scores.begin()->second.write_score_title(out);
}

void ResidueProfile::write_rsd_scores(std::ostream& out, const std::string& which) const {
  if (scores.empty()) return;
  out << "Residue number: " << rsd_pos << '\n';
  for (const auto& [name, record] : scores) {
    out << "   " << name << " ";
    record.write_rsd_scores(out, which);
  }
  // A record with scores ends its own line, so this leaves a blank line after the table of the
  // position.
  out << '\n';
}

void ResidueProfile::show() const {
  if (scores.empty()) return;
  std::cout << "rsd pos: " << rsd_pos << std::endl;
  for (const auto& [name, record] : scores) {
    std::cout << "   " << name << " ";
    record.show();
    std::cout << std::endl;
  }
}

// Fills values with one entry per model and tells whether their total is above zero, which
// add_scores uses to see whether a sliding sum has begun. The lookup may enter an absent title
// with 0.0, so the method cannot be const; a record without scores counts as -1.0.
bool ResidueProfile::get_score(const std::string& title, ModelScores& values) {
  values.clear();
  if (title.empty()) return false;
  double sum = 0.0;
  for (auto& [name, record] : scores) {
    const float value = record.get_score(title);
    values[name] = value;
    sum += value;
  }
  return !(sum <= 0.0);
}

// Ignores the result of get_score, so values with a total of zero or less are still returned; an
// empty title gives an empty map.
ResidueProfile::ModelScores ResidueProfile::get_modelnscore(const std::string& title) {
  ModelScores values;
  get_score(title, values);
  return values;
}

ResidueProfile::ModelScores ResidueProfile::get_model_n_sorted_score(const std::string& title, unsigned long n) {
  ModelScores top;
  if (title.empty()) return top;
  ScoreRanking ranking;
  sort_by_value(get_modelnscore(title), ranking);
  const std::size_t count = top_count(n, ranking.size());
  // The result is keyed by model name, so it tells which models lead the ranking but not in what
  // order.
  top.insert(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(count));
  return top;
}

std::vector<std::string> ResidueProfile::get_modelnames(const std::string& title, const std::vector<float>& values) {
  std::vector<std::string> names;
  for (const float wanted : values) {
    for (auto& [name, record] : scores) {
      // The first model in name order within 0.1 of the wanted value is taken, not the nearest.
      // For 1.0, a model at 1.05 wins over a later one at exactly 1.0. Wanted values that lie
      // close together can name the same model twice, and one without a match adds nothing.
      if (std::fabs(record.get_score(title) - wanted) <= 0.1f) {
        names.push_back(name);
        std::cout << "APRDS is found " << name << " " << wanted << std::endl;
        break;
      }
    }
  }
  return names;
}

bool ResidueProfile::sort_by_value(const ModelScore& a, const ModelScore& b) { return a.second < b.second; }

void ResidueProfile::sort_by_value(const ModelScores& values, ScoreRanking& sorted) {
  sorted.assign(values.begin(), values.end());
  // The stable sort leaves models of equal value in the order in which values lists them, so ties
  // are cut the same way on each run.
  std::stable_sort(sorted.begin(), sorted.end(), comp{});
}

ResidueProfile ResidueProfile::sort_by_score(const std::string& title, float cutoff) {
  ScoreRanking ranking;
  sort_by_value(get_modelnscore(title), ranking);
  const std::size_t taken = count_at_most(ranking, cutoff);
  // Too few models under the cutoff ends the program here; the overload with ok reports the same
  // shortage to its caller instead.
  if (taken < settings.number_of_fragment) {
    fatal_exit(unit + " 326 # models are not less than " + std::to_string(settings.number_of_fragment) +
               " for residue " + std::to_string(rsd_pos));
  }
  return profile_of_leading(rsd_pos, scores, ranking, taken);
}

ResidueProfile ResidueProfile::sort_by_score(const std::string& title, float cutoff, bool& ok) {
  ScoreRanking ranking;
  sort_by_value(get_modelnscore(title), ranking);
  const std::size_t taken = count_at_most(ranking, cutoff);
  ok = taken >= settings.number_of_fragment;
  if (!ok) {
    std::cout.flush();
    std::cerr << "  warning: " << unit << " 355 # models are less than " << settings.number_of_fragment
              << " for residue " << rsd_pos << std::endl;
    // The caller has to test ok before using the result, which holds the position but no models.
    return ResidueProfile(rsd_pos);
  }
  return profile_of_leading(rsd_pos, scores, ranking, taken);
}

// The type of the second argument chooses between the overloads: 5UL takes five models, 5.0f takes
// those valued at most 5.
ResidueProfile ResidueProfile::sort_by_score(const std::string& title, unsigned long n) {
  ScoreRanking ranking;
  sort_by_value(get_modelnscore(title), ranking);
  return profile_of_leading(rsd_pos, scores, ranking, top_count(n, ranking.size()));
}

bool ResidueProfile::normalize_score(const std::string& title) {
  const std::vector<float> values = get_score(title);
  if (values.empty()) return false;
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  const float min = *lowest;
  const float max = *highest;
  // The range is kept under the plain title, before scaling. Values 2, 4 and 6 record 2 and 6 here
  // and become 0.0, 0.5 and 1.0 under the normalized title, while the original values stay in
  // place.
  min_scores[title] = min;
  max_scores[title] = max;
  for (auto& entry : scores) {
    Score& record = entry.second;
    record.update(normalized_prefix + title, scaled(record.get_score(title), min, max));
  }
  return true;
}

// Scales by a range from the caller instead of this position's own, so results can leave 0 to 1:
// with min 0 and max 10, a value of 12 becomes 1.2. Both failed checks are caught below and end
// the program, so a return is always true.
bool ResidueProfile::normalize_score(float min, float max, const std::string& title) {
  try {
    if (scores.empty()) throw std::runtime_error(" no data for normalization.");
    if (min > max) throw std::runtime_error(" unequal possibilities.");
    for (auto& entry : scores) {
      Score& record = entry.second;
      record.update("GLOBAL_NORMALIZED_" + title, scaled(record.get_score(title), min, max));
    }
    return true;
  } catch (const std::exception& e) {
    exit_with_warning(unit + " 546 " + e.what());
  } catch (...) {
    exit_with_warning(unit + " 550 unknown error.");
  }
}

// Adds the plain scores of other to this profile's sliding sums, leaving its own plain scores
// unchanged. With AP_RDS 1 here and 2 and 3 in two neighbours, two additions give 3 and then 6,
// and operator/= by 3 turns that into the mean 2.
ResidueProfile& ResidueProfile::operator+=(ResidueProfile& other) {
  const std::string prefix = slide_after_normalization ? normalized_prefix : "";
  for (const char* base : {"AP_RDS", "AP_STD"}) {
    const std::string title = prefix + base;
    ModelScores sums;
    add_scores(title, sums, other);
    update_score(sliding_title(title), sums);
  }
  return *this;
}

ResidueProfile& ResidueProfile::operator/=(float d) {
  for (auto& entry : scores) {
    // The flag must reach the record before the division, because Score::operator/= picks the
    // titles to divide by it.
    entry.second.set_sliding_after_normalization(slide_after_normalization);
    entry.second /= d;
  }
  return *this;
}

void ResidueProfile::add_scores(const std::string& title, ModelScores& sums, ResidueProfile& other) {
  // Only the number of models is compared; differing names are not detected here.
  if (get_size() != other.get_size()) {
    fatal_exit(unit + " " + std::to_string(__LINE__) + " sliding sums of " + title + " need the same models: residue " +
               std::to_string(rsd_pos) + " registers " + std::to_string(get_size()) + " models, residue " +
               std::to_string(other.rsd_pos) + " registers " + std::to_string(other.get_size()) + ".");
  }
  // Continues the running sum when its total over the models is above zero; otherwise the second
  // call clears sums and starts from this profile's own values.
  if (!get_score(sliding_title(title), sums)) get_score(title, sums);
  ModelScores added;
  other.get_score(title, added);
  for (auto& [name, sum] : sums) {
    const auto found = added.find(name);
    // A model that other lacks keeps its sum as it was.
    if (found != added.end()) sum += found->second;
  }
}

void ResidueProfile::update_score(const std::string& title, const ModelScores& values) {
  for (const auto& [name, value] : values) {
    const auto found = scores.find(name);
    // Models without a record are skipped, so an update never adds a model to the profile.
    if (found != scores.end()) found->second.update(title, value);
  }
}

void ResidueProfile::dump_average_rmsd_to_native(const std::string& title, std::ostream& out) {
  if (scores.empty()) return;
  const std::vector<float> values = get_score(title);
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  double sum = 0.0;
  for (const float value : values) sum += value;
  const std::size_t count = values.size();
  const auto mean = static_cast<float>(sum / static_cast<double>(count));
  const char* marker = count <= 24 ? "** " : count == 25 ? "---" : "***";

  // Building the line in its own stream keeps the fixed format and precision off the caller's
  // stream.
  std::ostringstream line;
  line << "Residue: " << std::setw(5) << rsd_pos << std::fixed << std::setprecision(2);
  // The width applies to the blank that follows it, not to the value, so each number comes after
  // seven blanks whatever its length: 1.5 is written as 1.50 with one blank behind it.
  for (const float value : {*lowest, *highest, mean}) line << std::setw(7) << " " << value << " ";
  line << std::setw(3) << " " << count << " " << marker << '\n';
  out << line.str();
}
