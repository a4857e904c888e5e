#include "output/TemplateIndex.hh"

#include <algorithm>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "output/Tsv.hh"

const char* TemplateIndex::header() {
  return "file\tmodel\tsource_file\tposition\tfirst_residue\tlast_residue\tcluster\tcluster_size\trmsd_to_centre";
}

TemplateIndex::TemplateIndex(const std::string& path, const std::string& folder_from_index,
                             std::map<std::string, ModelSource> sources, bool with_native_rmsd)
    : path_(path),
      prefix_(folder_from_index.empty() || folder_from_index == "." ? "" : folder_from_index + "/"),
      sources_(std::move(sources)),
      with_source_model_(std::any_of(sources_.begin(), sources_.end(),
                                     [](const auto& entry) { return entry.second.model_number.has_value(); })),
      with_native_rmsd_(with_native_rmsd),
      out_(new_table_file(path, "index file")) {
  out_ << header();
  if (with_source_model_) out_ << '\t' << source_model_column;
  if (with_native_rmsd_) out_ << '\t' << native_rmsd_column;
  out_ << '\n';
  out_.flush();
  check();
}

void TemplateIndex::add(const PositionRecord& record, const std::vector<double>& native_rmsds) {
  std::string rows;
  for (std::size_t k = 0; k < record.templates.size(); ++k) {
    const TemplateRecord& entry = record.templates[k];
    const auto source = sources_.find(entry.model);
    rows += tsv_field(prefix_ + entry.file);
    rows += '\t';
    rows += tsv_field(entry.model);
    rows += '\t';
    rows += source == sources_.end() ? "" : tsv_field(source->second.file);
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
    if (with_source_model_) {
      rows += '\t';
      if (source != sources_.end() && source->second.model_number) rows += std::to_string(*source->second.model_number);
    }
    if (with_native_rmsd_) {
      rows += '\t';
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
  std::string_view columns = line;
  if (columns.ends_with(std::string("\t") + native_rmsd_column))
    columns.remove_suffix(std::string_view(native_rmsd_column).size() + 1);
  if (columns.ends_with(std::string("\t") + source_model_column))
    columns.remove_suffix(std::string_view(source_model_column).size() + 1);
  if (columns != header())
    throw std::runtime_error("index file " + path + " does not start with the index's header row");
  std::vector<std::string> files;
  while (std::getline(in, line)) {
    if (!line.empty()) files.push_back(tsv_fields(line).front());
  }
  return files;
}
