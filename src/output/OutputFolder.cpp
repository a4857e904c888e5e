/*
 * Decides, before a run writes anything, whether its folder already holds another run's files, and
 * works out which of those may be removed. prepare only looks: it refuses, or returns an object
 * carrying the list of removable paths, and remove_other_run later works through that list, so a
 * caller can make other checks between the two. check_foreign_tables stands apart and keeps no
 * state. The helpers at the top ask the file system through error codes, so a path that cannot be
 * examined gives false or empty text, not an exception.
 */
#include "output/OutputFolder.hh"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "assessment/AssessmentTable.hh"
#include "output/SummaryPicture.hh"
#include "output/SummaryTable.hh"
#include "output/TemplateIndex.hh"
#include "slices/SliceRecord.hh"

namespace fs = std::filesystem;

namespace {

// Counts the digits that stand directly before end. For "M_012_345", end 9 gives 3 (345) and end 5
// gives 3 (012).
std::size_t trailing_digits(const std::string& text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  return end - start;
}

// Compared on disk, so a relative path, an absolute one or a link to the same folder match; a path
// that does not exist matches nothing.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// Something at path, a link included (even one that leads nowhere).
bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A file or a link that a removal may take away: never a folder.
bool removable(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  // The link itself is tested, not what it leads to: a link to a folder may go, since removing it
  // leaves the folder alone.
  return !error && (type == fs::file_type::regular || type == fs::file_type::symlink);
}

// The first length bytes of a regular file (where a link leads); nothing of
// anything else, which may not even end (a FIFO).
std::string file_start(const fs::path& path, std::size_t length) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return "";
  std::ifstream in(path, std::ios::binary);
  std::string start(length, '\0');
  in.read(start.data(), static_cast<std::streamsize>(length));
  // Cuts the text to the bytes really read, so a file shorter than length does not come back
  // padded with zero characters.
  start.resize(static_cast<std::size_t>(in.gcount()));
  return start;
}

// A report of this program: empty (a run that failed at its first
// position), or beginning as a report block, seed extension lines or a
// segment report do.
bool reads_like_a_report(const fs::path& path) {
  std::error_code error;
  // A link is not accepted as a report, even when it leads to one.
  if (fs::symlink_status(path, error).type() != fs::file_type::regular) return false;
  if (fs::file_size(path, error) == 0 && !error) return true;
  // 64 bytes are enough for the longest opening below, which has 33.
  const std::string start = file_start(path, 64);
  for (const char* opening : {"clustering for residue: ", "seed extension residue position: ", "Segments: "}) {
    if (start.starts_with(opening)) return true;
  }
  return false;
}

}  // namespace

bool OutputFolder::template_named(const std::string& file_name) {
  const std::string extension = ".pdb";
  if (file_name.size() < extension.size() ||
      file_name.compare(file_name.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  // Reads the numbers from right to left. For model_012_105.pdb end starts at 13; 105 and its '_'
  // take it to 9, then 012 and its '_' take it to 5.
  std::size_t end = file_name.size() - extension.size();
  for (int number = 0; number < 2; ++number) {
    const std::size_t digits = trailing_digits(file_name, end);
    // The test digits == end comes before the look at the '_', because with nothing left of the
    // digits that index would fall below zero.
    if (digits < 3 || digits == end || file_name[end - digits - 1] != '_') return false;
    end -= digits + 1;
  }
  return true;
}

// Gathers what is there, returns early when there is nothing, refuses without overwrite, and
// otherwise builds the removal list. Nothing on disk changes here.
OutputFolder OutputFolder::prepare(const fs::path& folder, const fs::path& summary_folder,
                                   const std::vector<fs::path>& own_files, bool overwrite) {
  const std::string named = "output folder " + folder.string();
  std::error_code error;
  if (!fs::is_directory(folder, error)) throw OutputRefusal(named + " is not a folder");

  std::vector<std::string> templates;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (template_named(name) && !entry.is_directory()) templates.push_back(name);
  }
  if (error) throw OutputRefusal("cannot read " + named + " (" + error.message() + ")");
  // Sorted so that a refusal names the same file whatever order the folder is listed in.
  std::sort(templates.begin(), templates.end());

  const fs::path index = summary_folder / TemplateIndex::file_name;
  const fs::path summary = summary_folder / SummaryTable::file_name;
  const fs::path picture = summary_folder / summary_picture_name;
  const fs::path assessment = summary_folder / assessment_table::file_name;
  std::vector<fs::path> run_files;
  for (const fs::path& file : {index, summary, picture, assessment}) {
    if (present(file)) run_files.push_back(file);
  }
  // Kept apart from run_files: a file in own_files shows that another run is here, but is not put
  // on the removal list for that reason.
  std::vector<fs::path> found = run_files;
  for (const fs::path& file : own_files) {
    if (present(file)) found.push_back(file);
  }
  OutputFolder prepared;
  // The object is still as constructed, with an empty list, so remove_other_run does nothing on
  // it.
  if (found.empty() && templates.empty()) return prepared;
  prepared.holds_other_run_ = true;

  const std::string example = found.empty() ? templates.front() : found.front().filename().string();
  if (!overwrite) {
    throw OutputRefusal(named + " holds the files of another run (" + example +
                        "); give --overwrite 1 to replace them, or choose another folder");
  }

  std::set<std::string> listed;
  if (removable(index)) {
    std::vector<std::string> files;
    try {
      // removable also accepts a link; this turns away one that does not lead to a regular file.
      if (!fs::is_regular_file(index, error)) throw std::runtime_error(index.string() + " is not a file");
      files = TemplateIndex::listed_files(index.string());
    } catch (const std::exception& e) {
      // Refused when the run comes to remove it, after the checks that name
      // an input of the run sitting there.
      prepared.unusable_index_ = named + " holds another run whose index cannot be used: " + e.what();
    }
    for (const std::string& file : files) {
      // Listed names are relative to the index's folder: "../out/m_001_009.pdb" seen from runs/a
      // becomes runs/out/m_001_009.pdb.
      const fs::path path = (summary_folder / file).lexically_normal();
      // Only the templates of this folder are the other run's to remove here.
      if (!template_named(path.filename().string())) continue;
      if (!same_folder(path.parent_path().empty() ? "." : path.parent_path(), folder)) continue;
      listed.insert(path.filename().string());
      // A listed template that is already gone from disk is left off the removal list.
      if (removable(path)) prepared.other_run_files_.push_back(path);
    }
  }
  for (const std::string& name : templates) {
    // One unlisted template is enough to refuse, and without an index none is listed. With an
    // unusable index the list means nothing, so the test is skipped and remove_other_run gives the
    // real reason.
    if (prepared.unusable_index_.empty() && !listed.count(name)) {
      throw OutputRefusal(named + " holds template files that no index of a run lists (" + name +
                          "); remove them, or choose another folder");
    }
  }

  const std::string report =
      fs::is_regular_file(summary, error) ? SummaryTable::header_value(summary.string(), "--output_filename") : "";
  if (!report.empty()) {
    const fs::path path = summary_folder / fs::path(report).filename();
    if (reads_like_a_report(path)) {
      prepared.other_run_files_.push_back(path);
      const fs::path record = slice_record_path(path.string());
      // The record's name is not enough; its first 15 bytes, the length of this opening, must
      // match too.
      if (removable(record) && file_start(record, 15).starts_with("vardelin-slice ")) {
        prepared.other_run_files_.push_back(record);
      }
    }
  }
  // The tables go last on the list, so when a removal fails at a template, the index and the
  // summary are still there for another attempt.
  for (const fs::path& file : run_files) {
    if (removable(file)) prepared.other_run_files_.push_back(file);
  }
  return prepared;
}

void OutputFolder::remove_other_run() const {
  // Tested before the loop, so a refusal over the index leaves all files in place.
  if (!unusable_index_.empty()) throw OutputRefusal(unusable_index_);
  for (const fs::path& file : other_run_files_) {
    std::error_code error;
    // A file that has gone since prepare is no error here; only a failed removal is.
    fs::remove(file, error);
    if (error) throw OutputRefusal("cannot remove " + file.string() + " of an earlier run (" + error.message() + ")");
  }
}

void OutputFolder::check_foreign_tables(const fs::path& summary_folder) {
  const std::pair<const char*, std::string> tables[] = {
      {SummaryTable::file_name, std::string(SummaryTable::first_line()) + "\n"},
      {TemplateIndex::file_name, TemplateIndex::header()},
      {summary_picture_name, summary_picture_opening()},
  };
  for (const auto& [name, opening] : tables) {
    const fs::path path = summary_folder / name;
    // Only as many bytes as the opening has are compared. A folder, or a link that leads nowhere,
    // reads as empty text and so does not match.
    if (!present(path) || file_start(path, opening.size()) == opening) continue;
    throw OutputRefusal(path.string() + " was not written by this program (it does not begin as its " + name +
                        " does); move it away, or give --output_dir");
  }
}
