#pragma once

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "front/FolderLock.hh"
#include "front/RunOptions.hh"
#include "output/OutputFolder.hh"
#include "output/RunInputs.hh"
#include "output/RunOutput.hh"
#include "road/Residue.hh"
#include "startup/ModelSet.hh"
#include "utility/io/output_file.hh"

// "reading denovo models...", the model files of the list (read once, so
// that a pipe serves) or of the folder and their models read (the
// platform's output discarded), then the residue and model count lines and
// the loading's warnings. Raises ListFileError for a list that cannot be
// read, ModelReadError for a model that cannot be read or used and for a
// list without models.
ModelSet load_models(const std::string& list, const ModelReading& reading);
// The same for model files given in-process in place of a list (the set's
// list empty).
ModelSet load_models(std::vector<std::string> files, const ModelReading& reading);

// The files a front writes besides its templates.
struct RunWrites {
  // The report, a name in the output folder ("rsd_scores.out",
  // "domb_cluster.out"); empty for none.
  std::string report = {};
  // The summary, the index and the picture, beside the report.
  bool tables = false;
  // Files of the output folder written whole when the run is done
  // ("fragments.frag9"): an earlier one is replaced only then.
  std::vector<std::string> whole_files = {};
  // The record of a slice run, beside the report.
  bool slice_record = false;
};

// The set-up that every front that reads models and writes files shares,
// in the order of its steps. Its failures are raised as typed errors that
// carry the text of their fatal line.
class RunSetup {
public:
  // Before the models are read: the worker threads set, the files the run
  // writes refused when one is the model list, the flags file (given as
  // "@path" or "path") or the native structure, the output folder created
  // when missing, every folder the run writes into locked (FolderLock) and
  // cleared of the temporary files of killed runs, and an earlier run in the
  // output folder found (refused without --overwrite 1, see OutputFolder).
  // Without an output folder, a table in the working folder that this
  // program did not write is refused. Raises InputOverwrite, OutputRefusal,
  // FolderInUse and std::runtime_error.
  RunSetup(const RunOptions& options, RunWrites writes, const std::string& flags_argument);

  const RunOptions& options() const { return options_; }
  const RunPaths& paths() const { return paths_; }
  // A file of the output folder.
  std::string output_file(const std::string& name) const { return paths_.in_output_folder(name); }

  // load_models of the run's model list; its paths become inputs of the run.
  void load_models();
  // The same for model files given in-process in place of the list.
  void load_models(std::vector<std::string> files);
  const ModelSet& loaded() const { return *loaded_; }
  ModelSet& loaded() { return *loaded_; }

  // Refuses, before anything is written, a model taking part whose template
  // files would have longer names than the file system of the template
  // folder allows, also under the temporary name a file may be written
  // under (where the folder makes no unnamed files, or the file replaces
  // one): for each prefix, prefix + model name + "_" + a suffix of
  // suffix_bytes + ".pdb". Raises ModelReadError naming the model, its file
  // and the longest model name that fits.
  void check_template_name_lengths(const std::vector<std::string>& prefixes, std::size_t suffix_bytes) const;
  // Refuses, before anything is written, a model taking part without N, CA
  // and C on every residue, which what (the torsions, the secondary
  // structure) is computed from. Raises core::pose::IncompleteBackbone
  // naming the model, its file and the residue.
  void require_backbones(const std::string& what) const;

  // Another file the run reads; described names it in messages ("the score
  // list scores.txt").
  void add_input(const std::filesystem::path& path, const std::string& description);

  // The models that take part in the clustering (those of the first model's
  // residue count).
  std::size_t clustered_models() const;
  // The names of the models read.
  std::set<std::string> model_names() const;
  // The summary's header: the version, the seed, the model counts and the
  // recorded options of values.
  RunFacts run_facts(const OptionValues& values) const;
  // Where each model was read.
  const std::map<std::string, ModelSource>& sources() const { return loaded_->sources; }
  // The picture's caption: what was clustered, and how.
  std::string caption() const;
  // Refuses a run that would write or remove a file it reads, under any name
  // or link: its report, tables (the assessment too, when the run is
  // assessed), whole files and slice record, the earlier run's files, and the
  // templates (templates: the names of those the run writes). Raises
  // InputOverwrite.
  void guard_inputs(const TemplateNames& templates) const;
  // With --overwrite 1, removes the earlier run of the output folder. When
  // cannot_complete gives the reason why this run is certain to fail before
  // its first position is written, the earlier run is kept and the run
  // refused. Raises OutputRefusal.
  void replace_earlier_run(const std::string& cannot_complete) const;

  // Opens the report, truncated; a link at its name is refused. Raises
  // std::runtime_error naming the report.
  utility::io::OutputFile& open_report();
  // The report, once opened.
  utility::io::OutputFile& report() { return *report_; }
  // Closes the report. Raises std::runtime_error naming the report when
  // anything written to it was lost.
  void close_report();
  // The tables and the progress line.
  RunOutput& output() { return output_; }

private:
  // Refuses writing a file the run reads: its report, tables, whole files
  // and slice record.
  void check_outputs() const;
  // The paths of the models loaded become inputs of the run.
  void add_model_inputs();

  RunOptions options_;
  RunWrites writes_;
  RunPaths paths_;
  std::list<FolderLock> locks_;
  std::optional<OutputFolder> folder_;
  RunInputs inputs_;
  std::optional<ModelSet> loaded_;
  std::unique_ptr<utility::io::OutputFile> report_;
  RunOutput output_;
};
