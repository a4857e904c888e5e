#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "road/Residue.hh"
#include "startup/ModelSource.hh"
#include "utility/io/read_file.hh"

// How the models are read.
struct ModelReading {
  // The most a model file, or what a gzipped one expands to, may hold.
  std::uint64_t max_file_bytes = utility::io::default_max_file_bytes;
};

// The models of a run as the loading leaves them: every model of every file
// of the list (each model of a file of several a model of its own), by model
// name, and one residue profile per residue position registering the models
// of the first listed model's residue count.
struct ModelSet {
  // The model list, or the folder, as given; empty for model files given
  // in-process.
  std::string list;
  bool folder = false;
  // The model files, in list order.
  std::vector<std::string> paths;
  PoseMap models;
  std::vector<ResidueProfile> profiles;
  // Where each model of models was read.
  std::map<std::string, ModelSource> sources;
  // Every model the files hold, replaced ones too.
  std::size_t models_in_files = 0;
  // "  warning: " lines of what the loading left out or read unlike its
  // file's numbering: models of another residue count, models a later one
  // of the same name replaced, residue numbers that restart inside a chain.
  // Each kind once, with its count and its first one or two models.
  std::vector<std::string> warnings;
  // When most models have another residue count than the first listed one:
  // that the first listed model decided the count, and the most common
  // count ("the first listed model, m/a.pdb, decided the count (the most
  // common count is 69 residues, of 9 of the 10 models)"). Empty otherwise.
  std::string residue_count_note;

  // The models that take part in the clustering.
  std::size_t clustered_models() const;
  // Whether the model files are the lines of a list file.
  bool listed() const;
  // Where the model file paths[k] was read: its line in the list (none
  // where there is no list).
  ModelSource source_of(std::size_t k) const;
  // " (line 3 of list.txt)" for a model file of a list, "" for any other.
  std::string place_of(const ModelSource& source) const;
  // The model of that name and where it was read, for messages: "model
  // ens_03 (ens.pdb, model 3, line 1 of list.txt)".
  std::string model_text(const std::string& name) const;
};

// The model files of list_or_folder: the files of a folder (model_files_in),
// else the lines of a list file (read_list_file). Raises ListFileError and
// ModelReadError.
std::vector<std::string> model_paths(const std::string& list_or_folder);

// Reads the models of paths, which list_or_folder gave, on the worker
// threads. A file of one model gives a model named by FileIO's rule for its
// path; a file of several gives one model per model, named after the file's
// base name (without .gz and its extension) + "_" + its model number
// zero-filled to the width of the file's largest ("ens_01" ... "ens_46").
// A later model of a name replaces the earlier one. Raises ModelReadError
// naming the file, its line and the reason for a blank line, a file the
// reader refuses (what does not show on its line explained), a model that
// cannot be clustered or written back (a residue without CA, a value outside
// the PDB columns), and two models of one name with different residue
// counts.
ModelSet read_model_set(const std::string& list_or_folder, const std::vector<std::string>& paths,
                        const ModelReading& reading = {});
// The same for the model files of list_or_folder; also raises ListFileError.
ModelSet read_model_set(const std::string& list_or_folder, const ModelReading& reading = {});

// The loading's lines: "# of residues:      N", "# of denovo models: M" and
// the warnings.
void write_count_lines(const ModelSet& set, std::ostream& out);
