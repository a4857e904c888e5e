/*
 * Writes the index of template files, one row per template, and reads its file column back. The
 * constructor writes the column row, add appends the rows of a position, and close reports a
 * failed close. The reader accepts the same two column rows that the constructor can write, so
 * header and native_rmsd_column serve both sides.
 */
#include "output/TemplateIndex.hh"

#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "output/Tsv.hh"

const char* TemplateIndex::header() {
  return "file\tmodel\tsource_file\tposition\tfirst_residue\tlast_residue\tcluster\tcluster_size\trmsd_to_centre";
}

// The folder becomes a prefix for each file name: "models" gives "models/", while "" and "." give
// none.
TemplateIndex::TemplateIndex(const std::string& path, const std::string& folder_from_index,
                             std::map<std::string, std::string> source_files, bool with_native_rmsd)
    : path_(path),
      prefix_(folder_from_index.empty() || folder_from_index == "." ? "" : folder_from_index + "/"),
      source_files_(std::move(source_files)),
      with_native_rmsd_(with_native_rmsd),
      out_(new_table_file(path, "index file")) {
  out_ << header();
  if (with_native_rmsd_) out_ << '\t' << native_rmsd_column;
  out_ << '\n';
  out_.flush();
  check();
}

// Gathers the rows of a position into one string and flushes it before returning, so a failed
// write raises before the caller goes on.
void TemplateIndex::add(const PositionRecord& record, const std::vector<double>& native_rmsds) {
  std::string rows;
  for (std::size_t k = 0; k < record.templates.size(); ++k) {
    const TemplateRecord& entry = record.templates[k];
    // Looked up with find so that an unknown model leaves its source_file field empty and the map
    // unchanged.
    const auto source = source_files_.find(entry.model);
    rows += tsv_field(prefix_ + entry.file);
    rows += '\t';
    rows += tsv_field(entry.model);
    rows += '\t';
    rows += source == source_files_.end() ? "" : tsv_field(source->second);
    rows += '\t';
    rows += std::to_string(record.position);
    rows += '\t';
    rows += tsv_field(entry.first_residue);
    rows += '\t';
    rows += tsv_field(entry.last_residue);
    rows += '\t';
    rows += std::to_string(entry.cluster);
    rows += '\t';
    rows += std::to_string(entry.cluster_size);
    rows += '\t';
    rows += fixed_text(entry.distance_to_centre, 3);
    if (with_native_rmsd_) {
      rows += '\t';
      // The tab is written even when no value exists for this template, which keeps the number of
      // columns equal in every row.
      if (k < native_rmsds.size()) rows += fixed_text(native_rmsds[k], 3);
    }
    rows += '\n';
  }
  out_.write(rows.data(), static_cast<std::streamsize>(rows.size()));
  out_.flush();
  check();
}

void TemplateIndex::close() { close_table_file(out_, "index file"); }

void TemplateIndex::check() const {
  if (!out_) throw std::runtime_error("cannot write index file " + path_);
}

std::vector<std::string> TemplateIndex::listed_files(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read index file " + path);
  if (line != header() && line != std::string(header()) + '\t' + native_rmsd_column)
    throw std::runtime_error("index file " + path + " does not start with the index's header row");
  std::vector<std::string> files;
  while (std::getline(in, line)) {
    // Blank lines are skipped. tsv_fields returns at least one field for any line, so front is
    // valid.
    if (!line.empty()) files.push_back(tsv_fields(line).front());
  }
  return files;
}
