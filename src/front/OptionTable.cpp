/*
 * Holds the options of all the commands in one constant table and answers questions about it:
 * which row a key means for a front, which key a mistyped one resembles, what a value must look
 * like and what the help prints. A key may have several rows with different fronts, so a lookup
 * needs the front as well as the key, and options_of, nearest_key and write_option_help all rest
 * on find_option's choice of row. The texts are made from the rows' fields, so changing a row
 * changes its messages and its help along with it.
 */
#include "front/OptionTable.hh"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace {

// The lower bound is signed and the upper one unsigned, because the rows need both ends:
// --cluster_selection_mode of the main program goes down to INT32_MIN, while --threads goes up to
// UINT32_MAX. The subcommands have a row of their own for that mode, narrowed to 1 and 2.
constexpr std::int64_t int32_min = INT32_MIN;
constexpr std::uint64_t int32_max = INT32_MAX;

// These fronts have their own --path_to_native row, apart from the main program's, since the
// native has a different effect there.
constexpr Fronts native_readers = Front::segments | Front::extend;

// The main program's options first, in the order its summary records them.
constexpr OptionRow rows[] = {
    {.key = "-r",
     .kind = ValueKind::text,
     .value_name = "@FLAGS",
     .default_value = "",
     .default_shown = "(required)",
     .meaning = "flags file of the modelling platform layer",
     .fronts = road_fronts,
     .required = true},
    {.key = "--path_to_models",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "",
     .default_shown = "(required)",
     .meaning = "model list: one PDB path per line",
     .fronts = road_fronts,
     .required = true,
     .lenient = true,
     .recorded = true},
    {.key = "--window_size",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "17",
     .default_shown = "",
     .meaning = "residues per fragment window",
     .fronts = Front::main | Front::fragments | Front::extend,
     .min = 1,
     .max = int32_max,
     .lenient = true,
     .recorded = true,
     .shared_by_slices = true},
    {.key = "--window_size",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "17",
     .default_shown = "",
     .meaning = "accepted, no effect: a segment's windows span the segment",
     .fronts = Front::segments,
     .min = 1,
     .max = int32_max,
     .recorded = true},
    {.key = "--output_filename",
     .kind = ValueKind::text,
     .value_name = "NAME",
     .default_value = "rsd_scores.out",
     .default_shown = "",
     .meaning = "name of the cluster report",
     .fronts = Front::main | Front::extend,
     .lenient = true,
     .recorded = true},
    {.key = "--cluster_selection_mode",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "1",
     .default_shown = "",
     .meaning = "picking within a cluster: 1 at random, 2 nearest to the centre first",
     .fronts = Front::main,
     .min = int32_min,
     .max = int32_max,
     .lenient = true,
     .recorded = true,
     .shared_by_slices = true},
    {.key = "--cluster_selection_mode",
     .kind = ValueKind::whole,
     .value_name = "1|2",
     .default_value = "1",
     .default_shown = "",
     .meaning = "picking within a cluster: 1 at random, 2 nearest to the centre first",
     .fronts = road_subcommands,
     .min = 1,
     .max = 2,
     .recorded = true},
    {.key = "--proportion",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "1",
     .default_shown = "",
     .meaning = "division among the clusters: 1 by cluster size, 2 an equal share each",
     .fronts = Front::main,
     .min = int32_min,
     .max = int32_max,
     .lenient = true,
     .recorded = true,
     .shared_by_slices = true},
    {.key = "--proportion",
     .kind = ValueKind::whole,
     .value_name = "1|2",
     .default_value = "1",
     .default_shown = "",
     .meaning = "division among the clusters: 1 by cluster size, 2 an equal share each",
     .fronts = road_subcommands,
     .min = 1,
     .max = 2,
     .recorded = true},
    {.key = "--number_of_fragment",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "200",
     .default_shown = "",
     .meaning = "templates per position; also the least number of models",
     .fronts = road_fronts,
     .min = 0,
     .max = int32_max,
     .lenient = true,
     .recorded = true,
     .shared_by_slices = true},
    {.key = "--fragment_per_cluster",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "10",
     .default_shown = "",
     .meaning = "equal division: templates per cluster; by size: the least number of clusters drawn from",
     .fronts = road_fronts,
     .min = 0,
     .max = int32_max,
     .lenient = true,
     .recorded = true,
     .shared_by_slices = true},
    {.key = "--cluster_radius",
     .kind = ValueKind::real,
     .value_name = "R",
     .default_value = "1.0",
     .default_shown = "",
     .meaning = "CA-RMSD radius of the clustering",
     .fronts = road_fronts,
     .lenient = true,
     .recorded = true,
     .shared_by_slices = true},
    {.key = "--path_to_native",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "",
     .default_shown = "none",
     .meaning = "native structure of the models' length: each fragment's CA-RMSD to it; none of 2.5 or more written",
     .fronts = native_readers,
     .recorded = true},
    {.key = "--score_list",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "",
     .default_shown = "none",
     .meaning = "list of score files, one per model (model.txt); without it every model scores alike",
     .fronts = Front::segments,
     .recorded = true},
    {.key = "--score_cutoff",
     .kind = ValueKind::real,
     .value_name = "X",
     .default_value = "1.0",
     .default_shown = "",
     .meaning = "highest normalised score taken, raised by 0.05 until enough models qualify",
     .fronts = Front::segments,
     .recorded = true},
    {.key = "--threads",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "",
     .default_shown = "all cores",
     .meaning = "threads that read models, cut windows, compute RMSDs and write templates",
     .fronts = road_fronts,
     .min = 1,
     .max = UINT32_MAX},
    {.key = "--seed",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "",
     .default_shown = "the clock",
     .meaning = "seed of the random picks: a seed gives the same templates",
     .fronts = road_fronts,
     .recorded = true,
     .shared_by_slices = true,
     .unset_record = "clock"},
    {.key = "--selection",
     .kind = ValueKind::choice,
     .value_name = "clusters|consensus",
     .default_value = "clusters",
     .default_shown = "",
     .meaning = "clusters: the division and picking above; consensus: the windows nearest the consensus, sizeable "
                "clusters keeping their share",
     .fronts = Front::main | Front::fragments,
     .recorded = true,
     .shared_by_slices = true,
     .unrecorded_in_slices_at_default = true},
    {.key = "--path_to_native",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "",
     .default_shown = "none",
     .meaning = "native structure: assessment.tsv and rmsd_to_native in templates.tsv; the report and templates stay "
                "as they are",
     .fronts = Front::main,
     .lenient = true,
     .recorded = true},
    {.key = "--assess_thresholds",
     .kind = ValueKind::real,
     .value_name = "X,Y,...",
     .default_value = "1,1.5,2",
     .default_shown = "",
     .meaning = "CA-RMSD thresholds (in A) of the assessment against the native",
     .fronts = Front::main | Front::assess,
     .above_min = true,
     .list = true,
     .distinct = true,
     .recorded = true},
    {.key = "--output_dir",
     .kind = ValueKind::text,
     .value_name = "DIR",
     .default_value = "",
     .default_shown = "working folder",
     .meaning = "folder (created if missing) of everything the run writes",
     .fronts = road_fronts,
     .recorded = true},
    {.key = "--overwrite",
     .kind = ValueKind::choice,
     .value_name = "0|1",
     .default_value = "0",
     .default_shown = "",
     .meaning = "1: a run into an output folder holding another run replaces that run's files",
     .fronts = road_fronts,
     .recorded = true},
    {.key = "--first_position",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "1",
     .default_shown = "",
     .meaning = "first position of a slice run, whose report vardelin-tools merge joins",
     .fronts = Front::main,
     .min = 1},
    {.key = "--last_position",
     .kind = ValueKind::whole,
     .value_name = "N",
     .default_value = "",
     .default_shown = "the last",
     .meaning = "last position of a slice run; past the last position means the last",
     .fronts = Front::main,
     .min = 1},
    {.key = "--native",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "",
     .default_shown = "(required)",
     .meaning = "native structure the templates are assessed against",
     .fronts = Front::assess,
     .required = true},
    {.key = "--path_to_models",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "",
     .default_shown = "the run's",
     .meaning = "model list of a fragment file's models (a run's output folder names its own)",
     .fronts = Front::assess},
    {.key = "--output",
     .kind = ValueKind::text,
     .value_name = "FILE",
     .default_value = "assessment.tsv",
     .default_shown = "",
     .meaning = "the assessment table",
     .fronts = Front::assess},
    {.key = "--timings",
     .kind = ValueKind::flag,
     .value_name = "",
     .default_value = "",
     .default_shown = "off",
     .meaning = "switch without a value: wall time of the phases on standard error at the end",
     .fronts = Front::main},
};

// Levenshtein distance.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the distance table is kept and overwritten for each letter of a. Before step i,
  // row[j] is the distance from the first i - 1 letters of a to the first j of b; at the start
  // that is j insertions. An empty a therefore gives b.size(), and an empty b gives a.size().
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the value up and to the left, which the write to row[j - 1] would otherwise have
    // destroyed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three terms are a deletion, an insertion, and a replacement or match. For "ab" against
      // "b" the row starts as 0 1, becomes 1 1 after 'a' and 2 1 after 'b', where the match adds
      // nothing to the diagonal 1: the distance is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  // The letter is taken as unsigned char because std::tolower is undefined for negative values,
  // which a plain char outside ASCII can have.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// "a, b or c" of the words of a choice.
std::string either_of(std::string_view words) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t bar = words.find('|', start);
    // For the last word bar is npos and the count is far too large, which substr cuts to the end
    // of the text. A text without a bar gives one part.
    parts.push_back(words.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::string text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // Only the last part gets " or " before it: "0|1" becomes "0 or 1", and "a|b|c" becomes "a, b
    // or c".
    if (k > 0) text += k + 1 == parts.size() ? " or " : ", ";
    text += parts[k];
  }
  return text;
}

std::string number_text(double value) {
  // A stream drops trailing zeros, so 1.0 reads "1", where std::to_string would give "1.000000".
  // It keeps six significant digits.
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

// Gives the rows of all fronts, so a key can occur more than once; use options_of for the options
// of one front. The span and the row pointers handed out below stay valid for the whole program,
// as the table is static.
std::span<const OptionRow> option_table() { return rows; }

// The key must match exactly, with its dashes and in its case. The first row that has both the key
// and the front wins; null means that this front does not take the key, even if another does.
const OptionRow* find_option(Front front, std::string_view key) {
  for (const OptionRow& row : rows) {
    if (row.key == key && row.fronts.contains(front)) return &row;
  }
  return nullptr;
}

std::vector<const OptionRow*> options_of(Front front) {
  std::vector<const OptionRow*> taken;
  for (const OptionRow& row : rows) {
    // Comparing addresses keeps only the row find_option would return, so a key is listed once
    // even if two of its rows should come to share a front.
    if (row.fronts.contains(front) && find_option(front, row.key) == &row) taken.push_back(&row);
  }
  return taken;
}

// Gives a suggestion for a key the front does not know, first by containment and then by edit
// distance. Some key is returned however far off the typed one is; only a front without options
// gives an empty string.
std::string nearest_key(Front front, std::string_view key) {
  const std::string typed = lower_case(key);
  // Drops the leading dashes. A key of dashes alone gives npos, which min turns into the length,
  // so the name is empty instead of substr throwing.
  const std::string name = typed.substr(std::min(typed.find_first_not_of('-'), typed.size()));
  const std::vector<const OptionRow*> taken = options_of(front);
  if (taken.empty()) return "";
  // A key that holds the typed name ("--radius" in "--cluster_radius"),
  // else the one fewest edits away.
  if (name.size() >= 3) {
    // The first match in table order is taken, so "--path" in the main program suggests
    // --path_to_models before --path_to_native. Names of one or two letters skip this step, as
    // they would turn up inside many keys by chance.
    for (const OptionRow* row : taken) {
      // A key that differs from a row's only in case is passed over here; "--Seed" then finds
      // --seed below at distance 0.
      if (row->key.find(name) != std::string_view::npos && row->key != typed) return std::string(row->key);
    }
  }
  // The dashes are compared too, and on a tie the earlier row wins. The list is not empty here, so
  // the iterator can be read.
  const auto nearest = std::min_element(taken.begin(), taken.end(), [&typed](const OptionRow* a, const OptionRow* b) {
    return edit_distance(typed, a->key) < edit_distance(typed, b->key);
  });
  return std::string((*nearest)->key);
}

// The text is worded to follow "must be", as in parse_command's message for a missing value. Lists
// are handled first because the kind of a list row is that of its elements.
std::string requirement(const OptionRow& row) {
  if (row.list && row.kind == ValueKind::whole)
    return "whole numbers from " + std::to_string(row.min) + " to " + std::to_string(row.max) + ", separated by commas";
  if (row.list) {
    // For --assess_thresholds, which is distinct and above_min, this reads "different finite
    // numbers above" and the row's real_min.
    return std::string(row.distinct ? "different " : "") + "finite numbers " +
           (row.above_min ? "above " : "of at least ") + number_text(row.real_min) + ", separated by commas";
  }
  switch (row.kind) {
    case ValueKind::text:
      // The value's name in the help also decides the wording here, so renaming DIR, NAME or
      // @FLAGS in a row turns its text into "a file".
      if (row.value_name == "DIR") return "a folder";
      if (row.value_name == "NAME") return "a file name";
      if (row.value_name == "@FLAGS") return "@ and the flags file";
      return "a file";
    case ValueKind::whole:
      // A range of two neighbours is spelled out: 1 to 2 gives "1 or 2". Testing min for a
      // negative value first lets the cast to unsigned keep its value.
      if (row.min >= 0 && row.max == static_cast<std::uint64_t>(row.min) + 1)
        return std::to_string(row.min) + " or " + std::to_string(row.max);
      return "a whole number from " + std::to_string(row.min) + " to " + std::to_string(row.max);
    case ValueKind::real:
      // An upper limit at or beyond the largest float counts as none, so it is left out of the
      // text.
      if (row.real_max >= std::numeric_limits<float>::max())
        return "a finite number " + std::string(row.above_min ? "above " : "of at least ") + number_text(row.real_min);
      return "a number from " + number_text(row.real_min) + " to " + number_text(row.real_max);
    case ValueKind::choice:
      // The choices are read from value_name, which therefore has to list the accepted words
      // separated by bars.
      return either_of(row.value_name);
    case ValueKind::flag:
      return "given without a value";
  }
  // Reached only by a kind outside the cases above; it gives the function a result on that path
  // too.
  return {};
}

void write_option_help(Front front, std::ostream& out) {
  for (const OptionRow* row : options_of(front)) {
    // A flag has no value name, so the blank is left out as well.
    const std::string key = std::string(row->key) + (row->value_name.empty() ? "" : " ") + std::string(row->value_name);
    // The shown default goes before the real one, because an empty value often stands for
    // something: --threads prints "all cores". "none" is left for a row that has neither.
    const std::string_view shown = !row->default_shown.empty()   ? row->default_shown
                                   : !row->default_value.empty() ? row->default_value
                                                                 : std::string_view("none");
    // setw holds for the next item only, so it is set for each column; it pads short texts and
    // does not cut long ones.
    out << "  " << std::left << std::setw(30) << key << std::setw(17) << shown << row->meaning << '\n';
  }
  // std::left stays in force on the stream, so the alignment is set to the right again for
  // whatever the caller prints next.
  out << std::right;
}
