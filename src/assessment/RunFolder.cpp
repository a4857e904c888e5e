/*
 * Gathers the positions of a run, with their windows and templates, from one of two sources.
 * RunFolder::read takes options and positions from the summary, then joins the report's blocks and
 * the index's rows to them by position number. FragmentFileTemplates::read has a single file to go
 * by and finds the model a fragment was cut from by comparing torsions. Both share the helpers
 * that open files and read numbers, which raise AssessmentInputError with the place at fault.
 */
#include "assessment/RunFolder.hh"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "output/SummaryTable.hh"
#include "output/TemplateIndex.hh"
#include "output/Tsv.hh"

namespace fs = std::filesystem;

namespace {

std::ifstream open(const fs::path& path, const std::string& what) {
  std::ifstream in(path);
  if (!in) throw AssessmentInputError("cannot read " + what + " " + path.string());
  return in;
}

unsigned long whole_number(const std::string& text, const std::string& where) {
  std::size_t end = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &end);
  } catch (const std::exception&) {
    end = 0;
  }
  // The whole text has to be used up: "12x" stops after 2 of 3 characters and is refused. Empty or
  // too large text makes stoul throw and arrives here with end at 0.
  if (end == 0 || end != text.size()) throw AssessmentInputError(where + " holds '" + text + "' for a number");
  return value;
}

// The positions of summary.tsv with their residues, in row order.
std::vector<PositionInput> summary_rows(const fs::path& summary) {
  std::ifstream in = open(summary, "summary file");
  std::vector<PositionInput> positions;
  std::string line;
  // Besides the comment lines this reads one line more, the column header, which ends the loop and
  // is dropped. The rows are counted from 1 after it.
  while (std::getline(in, line) && line.starts_with("#")) {
  }
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    const std::vector<std::string> fields = tsv_fields(line);
    const std::string where = summary.string() + " line " + std::to_string(number) + " of its rows";
    if (fields.size() < 3) throw AssessmentInputError(where + " has fewer than three fields");
    PositionInput& position = positions.emplace_back();
    position.position = whole_number(fields[0], where);
    position.first_residue = fields[1];
    position.last_residue = fields[2];
  }
  return positions;
}

struct ReportBlock {
  std::vector<std::string> windows;
  std::size_t clusters = 0;
  std::string largest_centre;
};

// The blocks of a cluster report by position: every member and the first
// cluster's centre.
std::map<unsigned long, ReportBlock> report_blocks(const fs::path& report) {
  std::ifstream in = open(report, "report");
  std::map<unsigned long, ReportBlock> blocks;
  // Null outside a block. Otherwise it points into the map, whose entries stay in place while
  // others are added.
  ReportBlock* block = nullptr;
  std::size_t number = 0;
  const std::string head = "clustering for residue: ";
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string where = report.string() + " line " + std::to_string(number);
    if (line.starts_with(head)) {
      block = &blocks[whole_number(line.substr(head.size()), where)];
    } else if (line.starts_with("cluster density")) {
      // Has to be tested before "cluster ", which this line begins with too and where it would be
      // counted as a cluster. It ends the block.
      block = nullptr;
    } else if (line.starts_with("cluster ")) {
      if (!block) throw AssessmentInputError(where + " holds a cluster outside a block");
      ++block->clusters;
    } else if (line.starts_with("  ") && block && line.size() > 11) {
      // "  " + name + "  " + the distance in seven characters.
      block->windows.push_back(line.substr(2, line.size() - 11));
      // The first member listed under the first cluster is its centre; later ones find the name
      // already set. The 11 characters taken off above are 2 + 2 + 7, so a line of 16 gives a name
      // of 5.
      if (block->clusters == 1 && block->largest_centre.empty()) block->largest_centre = block->windows.back();
    } else if (!line.empty()) {
      throw AssessmentInputError(where + " is not a line of a cluster report");
    }
  }
  return blocks;
}

// The index's models per position, in row order.
std::map<unsigned long, std::vector<std::string>> index_templates(const fs::path& index) {
  try {
    // The result is dropped: the call is made for its exceptions, which become this reader's own
    // error type.
    TemplateIndex::listed_files(index.string());
  } catch (const std::exception& e) {
    throw AssessmentInputError(e.what());
  }
  std::ifstream in = open(index, "index file");
  std::map<unsigned long, std::vector<std::string>> templates;
  std::string line;
  std::getline(in, line);
  for (std::size_t number = 2; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = tsv_fields(line);
    const std::string where = index.string() + " line " + std::to_string(number);
    if (fields.size() < 4) throw AssessmentInputError(where + " has fewer than four fields");
    templates[whole_number(fields[3], where)].push_back(fields[1]);
  }
  return templates;
}

}  // namespace

RunFolder RunFolder::read(const std::string& folder) {
  const fs::path summary = fs::path(folder) / SummaryTable::file_name;
  if (!fs::exists(summary)) throw AssessmentInputError("folder " + folder + " holds no run summary (summary.tsv)");
  RunFolder run;
  run.path_to_models = SummaryTable::header_value(summary.string(), "--path_to_models");
  const std::string window = SummaryTable::header_value(summary.string(), "--window_size");
  const std::string report = SummaryTable::header_value(summary.string(), "--output_filename");
  // An empty value counts as not recorded.
  if (run.path_to_models.empty() || window.empty() || report.empty())
    throw AssessmentInputError(summary.string() + " does not record the run's models, window and report");
  run.window_size = whole_number(window, summary.string() + " --window_size");

  run.positions = summary_rows(summary);
  // Only the file name of the recorded path is used, so the report is looked for in folder,
  // whatever directory the option named.
  const auto blocks = report_blocks(fs::path(folder) / fs::path(report).filename());
  const auto templates = index_templates(fs::path(folder) / TemplateIndex::file_name);
  for (PositionInput& position : run.positions) {
    // The summary decides which positions there are. One without a block is an error, as its
    // windows would be unknown; blocks and index rows of other positions are ignored.
    const auto block = blocks.find(position.position);
    if (block == blocks.end())
      throw AssessmentInputError("the report of " + folder + " has no block of position " +
                                 std::to_string(position.position));
    position.windows = block->second.windows;
    position.clusters = block->second.clusters;
    position.largest_centre = block->second.largest_centre;
    const auto listed = templates.find(position.position);
    // A position without index rows is allowed and keeps an empty list of templates.
    if (listed != templates.end()) position.templates = listed->second;
  }
  return run;
}

namespace {

// One residue line of a fragment file: the fixed columns of its writer.
struct FragmentLine {
  std::string id;
  std::string chain;
  unsigned long residue = 0;
  // The angles as torsion_text prints them, to be compared as text.
  std::string torsions;
};

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The file's angles and the models' both pass through here before they are compared. At three
// decimals -57.80012 and -57.800 give the same text, where a comparison of the doubles would fail.
std::string torsion_text(double phi, double psi, double omega) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f", phi, psi, omega);
  return text;
}

FragmentLine fragment_line(const std::string& line, const std::string& where) {
  // id 5, chain 2, residue 6, code 2, letter 2, phi, psi and omega 9 each.
  if (line.size() != 44) throw AssessmentInputError(where + " is not a fragment line");
  FragmentLine parsed;
  parsed.id = trimmed(line.substr(0, 5));
  parsed.chain = trimmed(line.substr(5, 2));
  parsed.residue = whole_number(trimmed(line.substr(7, 6)), where);
  double angles[3];
  for (int k = 0; k < 3; ++k) {
    // The columns before the angles take 5 + 2 + 6 + 2 + 2 = 17 characters, so the fields start at
    // 17, 26 and 35 and the last one ends at 44.
    const std::string field = trimmed(line.substr(17 + 9 * static_cast<std::size_t>(k), 9));
    char* end = nullptr;
    angles[k] = std::strtod(field.c_str(), &end);
    // strtod stops at the first character it cannot use, so it has to have reached the field's
    // end. An empty field would pass that test and is caught separately.
    if (field.empty() || end != field.c_str() + field.size()) throw AssessmentInputError(where + " holds no angle");
  }
  parsed.torsions = torsion_text(angles[0], angles[1], angles[2]);
  return parsed;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

FragmentFileTemplates FragmentFileTemplates::read(const std::string& path,
                                                  const std::map<std::string, core::pose::Pose>& models) {
  std::ifstream in = open(path, "fragment file");
  // Every model's torsions, as the file prints them, by residue.
  std::map<std::string, std::vector<std::string>> torsions;
  // Filled in map order, so the models are tried sorted by name.
  std::vector<std::string> names;
  for (const auto& [name, pose] : models) {
    std::vector<std::string>& texts = torsions[name];
    for (std::size_t i = 1; i <= pose.total_residue(); ++i)
      texts.push_back(torsion_text(pose.phi(i), pose.psi(i), pose.omega(i)));
    names.push_back(name);
  }
  const auto matching_model = [&](const std::vector<FragmentLine>& fragment, const std::string& where) {
    for (const std::string& name : names) {
      // The first four characters of a model's name are compared with the id, regardless of case,
      // and the sixth with the chain: "1abc_A" fits 1ABC and A. A name of five characters or fewer
      // fits a blank chain.
      if (upper(name.substr(0, 4)) != upper(fragment.front().id)) continue;
      if ((name.size() > 5 ? trimmed(name.substr(5, 1)) : std::string()) != fragment.front().chain) continue;
      const std::vector<std::string>& texts = torsions.at(name);
      bool same = true;
      // The range tests stand before the lookup, and && stops at the first false one, so residue 0
      // or one past the model's end never indexes texts.
      for (const FragmentLine& line : fragment)
        same = same && line.residue >= 1 && line.residue <= texts.size() && texts[line.residue - 1] == line.torsions;
      // The first match wins: of models that agree in id, chain and these torsions, the first by
      // name is taken.
      if (same) return name;
    }
    throw AssessmentInputError(where + " matches no model of the model list");
  };

  FragmentFileTemplates result;
  PositionInput* position = nullptr;
  std::vector<FragmentLine> fragment;
  std::size_t number = 0;
  std::string start;
  // Closes the fragment collected so far and gives it to the current position. With nothing
  // collected it does nothing, so blank lines may follow one another.
  const auto finish_fragment = [&] {
    if (fragment.empty()) return;
    const std::string where = path + " fragment at line " + start;
    // Zero means that no fragment has been closed yet; the first one sets the length the others
    // are held to.
    if (result.window_size == 0) result.window_size = fragment.size();
    if (fragment.size() != result.window_size)
      throw AssessmentInputError(where + " has " + std::to_string(fragment.size()) + " residues, the first " +
                                 std::to_string(result.window_size));
    if (!position) throw AssessmentInputError(where + " stands before the first position line");
    position->templates.push_back(matching_model(fragment, where));
    fragment.clear();
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string where = path + " line " + std::to_string(number);
    if (trimmed(line).starts_with("position:")) {
      // Has to come before the new position is added: the pending fragment belongs to the old one,
      // and emplace_back may move the elements that position points into.
      finish_fragment();
      std::istringstream words(line);
      std::string word, value;
      words >> word >> value;
      position = &result.positions.emplace_back();
      position->position = whole_number(value, where);
    } else if (trimmed(line).empty()) {
      finish_fragment();
    } else {
      if (fragment.empty()) start = std::to_string(number);
      fragment.push_back(fragment_line(line, where));
    }
  }
  // The last fragment need not have a blank line after it.
  finish_fragment();
  for (PositionInput& entry : result.positions) entry.windows = names;
  return result;
}
