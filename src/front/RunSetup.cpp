/*
 * Prepares a run's files: it records the inputs, refuses outputs that would overwrite them,
 * creates and locks the output folders, loads the models and opens the report. The constructor
 * checks what is known from the options alone; load_models then adds the model files to the same
 * inputs_, and guard_inputs repeats the output checks against the longer list. replace_earlier_run
 * deletes files, so guard_inputs, which checks those files against the inputs, belongs before it.
 * Methods that read loaded_ need load_models first, and close_report needs open_report.
 */
#include "front/RunSetup.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>

#include "assessment/AssessmentTable.hh"
#include "common/Timings.hh"
#include "common/Workers.hh"
#include "core/pose/backbone.hh"
#include "kernels/WithinRadius.hh"
#include "slices/SliceRecord.hh"
#include "startup/Kelvora.hh"
#include "startup/ModelErrors.hh"
#include "startup/ModelList.hh"
#include "utility/io/write_file.hh"

namespace fs = std::filesystem;

namespace {

// The folders the run writes into, each once, whichever name reaches it.
std::vector<fs::path> written_folders(const RunPaths& paths, bool report) {
  // An empty folder name means the working folder, but stat fails on an empty path, so "." stands
  // in for it.
  std::vector<fs::path> folders = {paths.template_folder().empty() ? "." : paths.template_folder()};
  if (report) folders.emplace_back(paths.summary_folder());
  std::vector<fs::path> distinct;
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (const fs::path& folder : folders) {
    struct stat status {};
    // A folder that is missing is not written into: the file there cannot
    // be opened, which the run says when it comes to it.
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    // Device and inode identify a folder whatever its spelling, so "out", "./out" and a link to it
    // count once. The constructor would otherwise lock the same folder twice.
    const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(identity);
    distinct.push_back(folder);
  }
  return distinct;
}

std::string described(const fs::path& folder, const RunOptions& options) {
  if (options.output_dir.empty() && folder == ".") {
    std::error_code error;
    // With the error_code form, a working folder that cannot be determined leaves its name empty
    // in the message instead of throwing.
    return "the working folder " + fs::current_path(error).string();
  }
  return "output folder " + folder.string();
}

// The models of paths read (the platform's output discarded), then the
// count lines and the loading's warnings.
ModelSet read_models(const std::string& list, const std::vector<std::string>& paths, const ModelReading& reading) {
  ModelSet loaded;
  {
    // The inner block ends the quiet section before the count lines go to std::cout.
    QuietSection quiet;
    loaded = read_model_set(list, paths, reading);
  }
  write_count_lines(loaded, std::cout);
  if (loaded.models.empty()) {
    if (list.empty()) throw ModelReadError("no model file is given");
    throw ModelReadError(loaded.folder ? "the folder " + list +
                                             " holds no model file (*.pdb, *.ent, *.cif, *.mmcif, "
                                             "each optionally gzipped)"
                                       : "the model list " + list + " names no model");
  }
  return loaded;
}

}  // namespace

ModelSet load_models(const std::string& list, const ModelReading& reading) {
  std::cout << "reading denovo models..." << std::endl;
  const PhaseTimer loading(Phase::loading);
  const std::vector<std::string> paths = model_paths(list);
  return read_models(list, paths, reading);
}

ModelSet load_models(std::vector<std::string> files, const ModelReading& reading) {
  std::cout << "reading denovo models..." << std::endl;
  const PhaseTimer loading(Phase::loading);
  // The empty list name is how read_models knows that files were given directly, and it picks the
  // message for an empty set by it.
  return read_models("", files, reading);
}

// Goes from checks to changes: outputs are compared with the known inputs before a folder is
// created, and locks are held before anything is removed. paths_ is built from writes_ because the
// parameter has been moved from, so writes_ must be initialised before paths_.
RunSetup::RunSetup(const RunOptions& options, RunWrites writes, const std::string& flags_argument)
    : options_(options), writes_(std::move(writes)), paths_{options.output_dir, writes_.report}, output_(paths_) {
  // A kernel path forced but not available ends the run before it writes anything.
  WithinRadius::chosen_path();
  set_worker_count(options_.threads);
  inputs_.add(options_.path_to_models, "the model list " + options_.path_to_models);
  // An argument such as "@run.flags" names the file "run.flags"; the bare path is what outputs are
  // compared with.
  const std::string flags = flags_argument.starts_with('@') ? flags_argument.substr(1) : flags_argument;
  inputs_.add(flags, "the flags file " + flags);
  if (!options_.path_to_native.empty())
    inputs_.add(options_.path_to_native, "the native structure " + options_.path_to_native);
  check_outputs();
  if (!options_.output_dir.empty()) {
    std::error_code error;
    if (fs::exists(options_.output_dir, error) && !fs::is_directory(options_.output_dir, error))
      throw OutputRefusal("output folder " + options_.output_dir + " is not a folder");
    // An existing folder is no error here, and missing parents are created too.
    fs::create_directories(options_.output_dir, error);
    if (error) {
      throw OutputRefusal("cannot create output folder " + options_.output_dir + " (" + error.message() + ")");
    }
  }
  // Must follow the creation of the output folder, since written_folders skips folders that do not
  // exist.
  for (const fs::path& folder : written_folders(paths_, !writes_.report.empty())) {
    // The lock is taken first, so temporaries are removed only from a folder this run holds.
    locks_.emplace_back(folder, described(folder, options_));
    utility::io::remove_stale_temporaries(folder);
  }

  std::vector<fs::path> own_files;
  if (!writes_.report.empty()) own_files.emplace_back(paths_.report());
  if (writes_.slice_record) own_files.push_back(slice_record_path(paths_.report()));
  for (const std::string& name : writes_.whole_files) own_files.emplace_back(output_file(name));
  // folder_ is set only when an output folder is named. For a run in the working folder it stays
  // empty, and guard_inputs and replace_earlier_run then skip their steps for an earlier run.
  if (!options_.output_dir.empty()) {
    folder_ = OutputFolder::prepare(options_.output_dir, paths_.summary_folder(), own_files, options_.overwrite);
  } else if (writes_.tables) {
    OutputFolder::check_foreign_tables(paths_.summary_folder());
  }
}

void RunSetup::load_models() {
  // The leading :: selects the free function; without it the name would find this member.
  loaded_ = ::load_models(options_.path_to_models, ModelReading{options_.max_model_bytes});
  add_model_inputs();
}

void RunSetup::load_models(std::vector<std::string> files) {
  loaded_ = ::load_models(std::move(files), ModelReading{options_.max_model_bytes});
  add_model_inputs();
}

// Only after this can the checks in guard_inputs refuse an output that falls on a model file.
void RunSetup::add_model_inputs() {
  for (std::size_t k = 0; k < loaded_->paths.size(); ++k) {
    const std::string& path = loaded_->paths[k];
    inputs_.add(path, "the model file " + path + loaded_->place_of(loaded_->source_of(k)));
  }
}
void RunSetup::check_template_name_lengths(const std::vector<std::string>& prefixes, std::size_t suffix_bytes) const {
  const fs::path folder = paths_.template_folder().empty() ? "." : paths_.template_folder();
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 on an error or when there is no fixed limit; NAME_MAX then serves as the
  // bound.
  const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  std::size_t prefix_bytes = 0;
  for (const std::string& prefix : prefixes) prefix_bytes = std::max(prefix_bytes, prefix.size());
  // The longest prefix gives the worst case. With a prefix of 5 bytes and a suffix of 7 this is 5
  // + 1 + 7 + 4 = 17, so a model name of 20 bytes is tested as 37 bytes before the temporary
  // name's own addition.
  const std::size_t decoration = prefix_bytes + 1 + suffix_bytes + 4;
  const auto longest = [&](std::size_t model_bytes) {
    return utility::io::longest_temporary_name(model_bytes + decoration);
  };
  if (loaded_->profiles.empty()) return;
  for (const std::string& name : loaded_->profiles.front().get_model_ids()) {
    if (longest(name.size()) <= name_max) continue;
    // Counts up to the longest model name that fits, for the message. The name at hand has already
    // failed the test, so the count stops below its length; 0 means that not even one byte fits.
    std::size_t fitting = 0;
    while (longest(fitting + 1) <= name_max) ++fitting;
    throw ModelReadError("cannot write the templates of " + loaded_->model_text(name) +
                         ": they are written under temporary names of up to " + std::to_string(longest(name.size())) +
                         " bytes, more than the " + std::to_string(name_max) + " bytes a file name may have in " +
                         described(folder, options_) + "; model names of at most " + std::to_string(fitting) +
                         " bytes fit there");
  }
}

// Covers the models named in the first profile; at() throws if one of them is not among the loaded
// models.
void RunSetup::require_backbones(const std::string& what) const {
  if (loaded_->profiles.empty()) return;
  for (const std::string& name : loaded_->profiles.front().get_model_ids()) {
    core::pose::require_backbone(loaded_->models.at(name),
                                 "cannot compute " + what + " of " + loaded_->model_text(name));
  }
}

void RunSetup::add_input(const fs::path& path, const std::string& description) { inputs_.add(path, description); }

std::size_t RunSetup::clustered_models() const { return loaded_->clustered_models(); }

std::set<std::string> RunSetup::model_names() const {
  std::set<std::string> names;
  for (const auto& entry : loaded_->models) names.insert(entry.first);
  return names;
}

RunFacts RunSetup::run_facts(const OptionValues& values) const {
  RunFacts facts;
  facts.version = VARDELIN_VERSION;
  facts.seed = options_.settings.seed ? std::to_string(*options_.settings.seed) : "clock";
  facts.models_listed = loaded_->models_in_files;
  facts.models_read = loaded_->models.size();
  // The counts are unsigned: 100 read and 97 clustered give 3 dropped, and min keeps the result at
  // 0 instead of wrapping should the clustered count be the larger.
  facts.models_dropped = facts.models_read - std::min(facts.models_read, clustered_models());
  facts.options = values.recorded();
  return facts;
}

std::string RunSetup::caption() const {
  const ClusteringSettings& settings = options_.settings;
  std::ostringstream radius;
  // The stream writes 1.5 as "1.5", where std::to_string would give "1.500000".
  radius << settings.cluster_radius;
  return std::to_string(clustered_models()) + " models, windows of " + std::to_string(options_.window_size) +
         " residues, cluster radius " + radius.str() + ", " + std::to_string(settings.number_of_fragment) +
         " templates per position" + (settings.seed ? ", seed " + std::to_string(*settings.seed) : "");
}

// Runs twice: in the constructor against the list, flags and native files, and from guard_inputs
// once the model files are known.
void RunSetup::check_outputs() const {
  const std::string report = paths_.report();
  if (!writes_.report.empty()) inputs_.check_not(report, "the report", "overwritten");
  if (writes_.tables) {
    for (const std::string& file : paths_.tables()) inputs_.check_not(file, "the run's file", "overwritten");
  }
  for (const std::string& name : writes_.whole_files)
    inputs_.check_not(output_file(name), "the run's file", "overwritten");
  if (writes_.slice_record) inputs_.check_not(slice_record_path(report), "the slice record", "overwritten");
}

void RunSetup::guard_inputs(const TemplateNames& templates) const {
  check_outputs();
  const std::string report = paths_.report();
  // The report and a template of the same name would be written to one file, a clash between two
  // outputs that the input checks do not see.
  if (!writes_.report.empty() && templates.contains(report)) {
    throw InputOverwrite("the report " + report +
                         " has the name of a template file this run writes; choose another --output_filename");
  }
  if (output_.assessed())
    inputs_.check_not(fs::path(paths_.summary_folder()) / assessment_table::file_name, "the run's file", "overwritten");
  if (folder_) {
    // These files would be deleted, not overwritten, by replace_earlier_run, so an input among
    // them must stop the run first.
    for (const fs::path& file : folder_->other_run_files())
      inputs_.check_not(file, "the earlier run's file", "removed");
  }
  inputs_.check_templates(templates);
}

void RunSetup::replace_earlier_run(const std::string& cannot_complete) const {
  if (!folder_ || !folder_->holds_other_run()) return;
  // Thrown before the removal, so a run already known to fail does not cost the earlier results.
  // Without an earlier run the reason is ignored here.
  if (!cannot_complete.empty()) {
    throw OutputRefusal("output folder " + options_.output_dir + " holds an earlier run, which is kept: this run " +
                        "cannot complete (" + cannot_complete + ")");
  }
  folder_->remove_other_run();
}

utility::io::OutputFile& RunSetup::open_report() {
  const std::string report = paths_.report();
  // Removed before the report is truncated, so a run that stops early leaves no old record beside
  // the new report. A missing record is no error; a failed removal throws from outside the try
  // block, without the report message.
  if (writes_.slice_record) fs::remove(slice_record_path(report));
  try {
    report_ = std::make_unique<utility::io::OutputFile>(report, utility::io::OutputFile::Opening::truncating);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot open report file " + report + ": " + e.what());
  }
  // report_ keeps ownership; the reference holds until the report is opened again or this object
  // is destroyed.
  return *report_;
}

void RunSetup::close_report() {
  try {
    // Dereferences report_, so open_report must have succeeded before. A failure on closing
    // reaches the caller with the report's path.
    report_->close();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write report file " + paths_.report() + ": " + e.what());
  }
}
