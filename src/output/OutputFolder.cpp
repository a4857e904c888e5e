#include "output/OutputFolder.hh"

#include <algorithm>
#include <set>
#include <system_error>

#include "assessment/AssessmentTable.hh"
#include "output/SummaryPicture.hh"
#include "output/SummaryTable.hh"
#include "output/TemplateIndex.hh"

namespace fs = std::filesystem;

namespace {

std::size_t trailing_digits(const std::string& text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  return end - start;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

bool OutputFolder::template_named(const std::string& file_name) {
  const std::string extension = ".pdb";
  if (file_name.size() < extension.size() ||
      file_name.compare(file_name.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  std::size_t end = file_name.size() - extension.size();
  for (int number = 0; number < 2; ++number) {
    const std::size_t digits = trailing_digits(file_name, end);
    if (digits < 3 || digits == end || file_name[end - digits - 1] != '_') return false;
    end -= digits + 1;
  }
  return true;
}

OutputFolder OutputFolder::prepare(const fs::path& folder, const fs::path& summary_folder, bool overwrite) {
  const std::string named = "output folder " + folder.string();
  std::error_code error;
  if (!fs::exists(folder, error)) {
    fs::create_directories(folder, error);
    if (error) throw OutputRefusal("cannot create " + named + " (" + error.message() + ")");
    return {};
  }
  if (!fs::is_directory(folder, error)) throw OutputRefusal(named + " is not a folder");

  std::vector<std::string> templates;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (template_named(name) && !entry.is_directory()) templates.push_back(name);
  }
  if (error) throw OutputRefusal("cannot read " + named + " (" + error.message() + ")");
  std::sort(templates.begin(), templates.end());

  const fs::path index = summary_folder / TemplateIndex::file_name;
  const fs::path summary = summary_folder / SummaryTable::file_name;
  const fs::path picture = summary_folder / summary_picture_name;
  const fs::path assessment = summary_folder / assessment_table::file_name;
  std::vector<fs::path> run_files;
  for (const fs::path& file : {index, summary, picture, assessment}) {
    if (fs::exists(file, error)) run_files.push_back(file);
  }
  if (run_files.empty() && templates.empty()) return {};

  const std::string found = run_files.empty() ? templates.front() : run_files.front().filename().string();
  if (!overwrite) {
    throw OutputRefusal(named + " holds the files of another run (" + found +
                        "); give --overwrite 1 to replace them, or choose another folder");
  }

  OutputFolder prepared;
  std::set<std::string> listed;
  if (fs::exists(index, error)) {
    std::vector<std::string> files;
    try {
      files = TemplateIndex::listed_files(index.string());
    } catch (const std::exception& e) {
      throw OutputRefusal(named + " holds another run whose index cannot be used: " + e.what());
    }
    for (const std::string& file : files) {
      const fs::path path = (summary_folder / file).lexically_normal();
      // Only the templates of this folder are the other run's to remove here.
      if (!same_folder(path.parent_path().empty() ? "." : path.parent_path(), folder)) continue;
      listed.insert(path.filename().string());
      if (fs::exists(path, error)) prepared.other_run_files_.push_back(path);
    }
  }
  for (const std::string& name : templates) {
    if (!listed.count(name)) {
      throw OutputRefusal(named + " holds template files that no index of a run lists (" + name +
                          "); remove them, or choose another folder");
    }
  }

  const std::string report = SummaryTable::header_value(summary.string(), "--output_filename");
  if (!report.empty()) {
    const fs::path path = summary_folder / fs::path(report).filename();
    if (fs::is_regular_file(path, error)) prepared.other_run_files_.push_back(path);
  }
  prepared.other_run_files_.insert(prepared.other_run_files_.end(), run_files.begin(), run_files.end());
  return prepared;
}

void OutputFolder::remove_other_run() const {
  for (const fs::path& file : other_run_files_) {
    std::error_code error;
    fs::remove(file, error);
    if (error) throw OutputRefusal("cannot remove " + file.string() + " of an earlier run (" + error.message() + ")");
  }
}
