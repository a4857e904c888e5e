/*
 * Keeps one summary row per position both in memory and in a tab-separated file. The constructor
 * writes the header block and column row, and add appends a row; each flushes and then checks the
 * stream. Once close has ended the writing, add_to_header can rewrite the file with further header
 * lines, and header_value reads a single value back from such a file.
 */
#include "output/SummaryTable.hh"

#include <algorithm>
#include <exception>
#include <fstream>
#include <stdexcept>

#include "output/Tsv.hh"
#include "utility/io/write_file.hh"

// Without clusters max_element would return the end iterator, which must not be dereferenced, so
// the largest size is then 0.
PositionSummary::PositionSummary(const PositionRecord& record)
    : position(record.position),
      first_residue(record.first_residue),
      last_residue(record.last_residue),
      windows(record.windows),
      clusters(record.cluster_sizes.size()),
      largest_cluster(record.cluster_sizes.empty()
                          ? 0
                          : *std::max_element(record.cluster_sizes.begin(), record.cluster_sizes.end())),
      templates(record.templates.size()) {}

// Converts before dividing, since integer division would turn 30 of 120 windows into 0 instead of
// 0.25.
double PositionSummary::largest_share() const {
  return windows == 0 ? 0.0 : static_cast<double>(largest_cluster) / static_cast<double>(windows);
}

const char* SummaryTable::first_line() { return "# Vardelin run summary: one row per clustered position"; }

SummaryTable::SummaryTable(const std::string& path, const RunFacts& facts)
    : path_(path), out_(new_table_file(path, "summary file")) {
  out_ << first_line() << '\n';
  out_ << "# version\t" << tsv_field(facts.version) << '\n';
  out_ << "# seed\t" << tsv_field(facts.seed) << '\n';
  out_ << "# models_listed\t" << facts.models_listed << '\n';
  out_ << "# models_read\t" << facts.models_read << '\n';
  out_ << "# models_dropped\t" << facts.models_dropped << '\n';
  for (const auto& [key, value] : facts.options) out_ << "# " << tsv_field(key) << '\t' << tsv_field(value) << '\n';
  out_ << "position\tfirst_residue\tlast_residue\twindows\tclusters\tlargest_cluster_share\ttemplates\n";
  // Output may still be buffered, so the flush comes first to let check see a failed write.
  out_.flush();
  check();
}

void SummaryTable::add(const PositionRecord& record) {
  // The row enters rows_ before it is written, so it stays there even when check raises.
  const PositionSummary& row = rows_.emplace_back(record);
  out_ << row.position << '\t' << tsv_field(row.first_residue) << '\t' << tsv_field(row.last_residue) << '\t'
       << row.windows << '\t' << row.clusters << '\t' << fixed_text(row.largest_share(), 4) << '\t' << row.templates
       << '\n';
  // A run that fails later keeps the rows of the positions it completed.
  out_.flush();
  check();
}

void SummaryTable::close() { close_table_file(out_, "summary file"); }

void SummaryTable::check() const {
  if (!out_) throw std::runtime_error("cannot write summary file " + path_);
}

void SummaryTable::add_to_header(const std::vector<std::pair<std::string, std::string>>& lines) const {
  std::ifstream in(path_);
  std::string text;
  bool added = false;
  for (std::string line; std::getline(in, line);) {
    // The first line without "#" is the column row, and the new lines go just before it. The flag
    // keeps later rows from triggering a second insertion.
    if (!added && !line.starts_with("#")) {
      for (const auto& [key, value] : lines) text += "# " + tsv_field(key) + '\t' + tsv_field(value) + '\n';
      added = true;
    }
    text += line + '\n';
  }
  // Reading must have stopped at the end of the file; a file that did not open never sets eof and
  // is reported here too.
  if (!in.eof()) throw std::runtime_error("cannot read summary file " + path_);
  try {
    utility::io::write_file(path_, text);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write summary file " + path_ + ": " + e.what());
  }
}

std::string SummaryTable::header_value(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line) && line.rfind("#", 0) == 0;) {
    if (line.rfind("# ", 0) != 0) continue;
    // Fields are unescaped before the comparison, so key is given in plain form. The title line
    // has no tab, yields one field and is passed over.
    const std::vector<std::string> fields = tsv_fields(std::string_view(line).substr(2));
    if (fields.size() == 2 && fields[0] == key) return fields[1];
  }
  return "";
}
