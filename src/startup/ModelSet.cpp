/*
 * Turns a model list or folder into a ModelSet: the poses by model name, the residue profiles, the
 * source of each model and the warnings. Files are read and checked on worker threads first; a
 * single pass in path order then names the models, lets a later one replace an earlier one of its
 * name and registers them in the profiles. That pass settles the outcome, so it does not depend on
 * which thread finishes first. Models of another length than the profiles stay in the set but join
 * no profile. The warnings are put together after the pass, when their counts are final.
 */
#include "startup/ModelSet.hh"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/Workers.hh"
#include "core/io/pdb/pdb_writer.hh"
#include "core/io/pdb/pose_io.hh"
#include "startup/FileIO.hh"
#include "startup/ModelList.hh"

namespace {

using core::io::pdb::ModelPose;

// A model whose windows can be clustered and written back as templates:
// every residue has its CA atom, every value fits the PDB columns.
void check_usable(const core::pose::Pose& pose) {
  // Residues are numbered from 1. The exceptions raised here name no file; read_files catches them
  // and adds the path and its place in the list.
  for (std::size_t i = 1; i <= pose.total_residue(); ++i) {
    const auto& residue = pose.residue(i);
    if (!residue.has("CA")) throw std::runtime_error("residue " + residue.label_text() + " has no CA atom");
  }
  core::io::pdb::check_writable(pose);
}

// The base name of a file of several models: its name less a ".gz" ending
// and less the extension after its last dot.
std::string ensemble_base_name(const std::string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which takes the whole
  // path. "x/set.pdb.gz" becomes "set".
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  if (name.ends_with(".gz")) name.resize(name.size() - 3);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The width counts digits and not the sign: -3 at width 2 gives "-03". The number is negated as a
// long, since the lowest int has no positive int counterpart, and std::min keeps the unsigned
// subtraction from wrapping when the digits exceed the width.
std::string zero_filled(int number, std::size_t width) {
  const std::string digits = std::to_string(number < 0 ? -static_cast<long>(number) : number);
  return (number < 0 ? "-" : "") + std::string(width - std::min(width, digits.size()), '0') + digits;
}

// The model names of the models of one file.
std::vector<std::string> model_names(const std::string& path, const std::vector<ModelPose>& models) {
  // A file of one model follows the naming rule of parse_file_path, which removes only the last
  // extension: "x/a.pdb.gz" gives "a.pdb" here, while as a file of several models its base name
  // would be "a".
  if (models.size() == 1) {
    std::string name;
    FileIO().parse_file_path(path, name);
    return {name};
  }
  // The widest number sets the width for the whole file, so that names sort in number order:
  // models 1 to 10 of "x/set.pdb" become set_01 to set_10.
  std::size_t width = 0;
  for (const ModelPose& model : models) width = std::max(width, zero_filled(model.number, 0).size());
  const std::string base = ensemble_base_name(path);
  std::vector<std::string> names;
  for (const ModelPose& model : models) names.push_back(base + "_" + zero_filled(model.number, width));
  return names;
}

// Every model of every file of the set, read on the worker threads, each
// thread holding one file's content at a time; the failure raised is that
// of the first failing line, as when they are read one after another.
std::vector<std::vector<ModelPose>> read_files(const ModelSet& set, const ModelReading& reading) {
  // Sized before the threads start and not resized after; each item writes only its own slot k, so
  // no lock is needed.
  std::vector<std::vector<ModelPose>> read(set.paths.size());
  const core::io::pdb::ReadOptions options{reading.max_file_bytes};
  for_each_item(set.paths.size(), [&](std::size_t k) {
    const std::string& path = set.paths[k];
    const auto failure = [&](const std::string& reason) {
      return ModelReadError("cannot read model " + shown_path(path) + set.place_of(set.source_of(k)) + ": " + reason);
    };
    if (path.empty()) throw failure("blank line");
    try {
      // FileReadError has its own handler ahead of the general one because its reason() goes into
      // the message and the path is then searched for hidden characters.
      read[k] = core::io::pdb::all_poses_from_pdb(path, options);
    } catch (const utility::io::FileReadError& e) {
      // A line that names nothing may hold what does not show.
      std::error_code error;
      // The search is made only when nothing exists at the path, since hidden characters do not
      // explain why an existing file fails. The error code form of exists does not throw on a path
      // the system refuses.
      const std::string unseen = std::filesystem::exists(path, error) ? "" : unseen_characters(path);
      throw failure(e.reason() + (unseen.empty() ? "" : " (" + unseen + ")"));
    } catch (const std::exception& e) {
      throw failure(e.what());
    }
    for (const ModelPose& model : read[k]) {
      try {
        check_usable(model.pose);
      } catch (const std::exception& e) {
        // The model number is added only for a file of several models, where the path alone does
        // not tell which one failed.
        throw failure((read[k].size() > 1 ? "model " + std::to_string(model.number) + ": " : "") + e.what());
      }
    }
  });
  return read;
}

// A model replacing one of its name must have its residue count, at which
// the profiles registered the name.
void check_same_residue_count(const ModelSet& set, const std::string& name, const ModelSource& earlier,
                              const ModelSource& later, std::size_t residues) {
  // Must run while the earlier pose is still in set.models, so before the later one is stored
  // under the name; at() throws if the name is not there.
  const std::size_t earlier_residues = set.models.at(name).total_residue();
  if (earlier_residues == residues) return;
  const auto line = [&set](const ModelSource& of) {
    return set.listed() ? " (line " + std::to_string(of.line) + ")" : std::string();
  };
  const std::string of_list = set.list.empty() ? "" : (set.folder ? " of the folder " : " of ") + set.list;
  throw ModelReadError("models " + earlier.text() + line(earlier) + " and " + later.text() + line(later) + of_list +
                       " share the model name \"" + name + "\" but have " + std::to_string(earlier_residues) + " and " +
                       std::to_string(residues) + " residues");
}

// Registers a model of residues residues at every position: the first model
// makes the profiles, one of their count is added to each, one of another
// count to none.
void register_model(std::vector<ResidueProfile>& profiles, const std::string& name, std::size_t residues) {
  if (profiles.empty()) {
    for (unsigned i = 1; i <= residues; ++i) {
      // Both scores start at the placeholder -1.0. Positions count from 1, so the k-th profile
      // holds position k, which the counter in the other branch relies on.
      ResidueProfile profile(i, name, "AP_RDS", -1.0f);
      profile.append_score(name, "AP_STD", -1.0f);
      profiles.push_back(std::move(profile));
    }
  } else if (profiles.size() == residues) {
    unsigned long position = 1;
    for (ResidueProfile& profile : profiles) {
      profile.update(position, name, "AP_RDS", -1.0f);
      profile.update(position, name, "AP_STD", -1.0f);
      ++position;
    }
  }
}

std::string counted(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The first one or two of count items ("a", "a, b", "a, b, ...").
class FirstTwo {
public:
  void add(const std::string& item) {
    // From the third item on only the count rises, so the text stays short while count() still
    // gives the full number for the warning.
    if (++count_ <= 2) text_ += (count_ > 1 ? ", " : "") + item;
  }
  std::size_t count() const { return count_; }
  std::string text() const { return count_ > 2 ? text_ + ", ..." : text_; }

private:
  std::size_t count_ = 0;
  std::string text_;
};

// The models the loading kept, with what the warnings say of them.
struct Registered {
  // The map is sorted by name; this number lets the warning name models in the order they were
  // read.
  std::size_t order;  // in the order read
  ModelSource source;
};

std::string residues_text(std::size_t count) { return counted(count, "residue", "residues"); }

// The warning of the models of another residue count than the profiles',
// and the note on the first listed model when those are the most.
void say_other_residue_counts(ModelSet& set, const std::map<std::string, Registered>& registered,
                              const ModelSource& first) {
  const std::size_t residues = set.profiles.size();
  std::vector<std::pair<std::size_t, std::string>> dropped;
  // Tallies the kept models by residue count, those that match the profiles included, to find the
  // most common count.
  std::map<std::size_t, std::size_t> models_of_count;
  for (const auto& [name, entry] : registered) {
    const std::size_t count = set.models.at(name).total_residue();
    ++models_of_count[count];
    if (count != residues) dropped.emplace_back(entry.order, entry.source.text() + " (" + residues_text(count) + ")");
  }
  if (dropped.empty()) return;
  // The order numbers are distinct, so they alone decide the sort and the texts are never
  // compared.
  std::sort(dropped.begin(), dropped.end());
  FirstTwo named;
  for (const auto& [order, text] : dropped) named.add(text);

  const std::size_t total = registered.size();
  // Strictly more than half: 3 of 5 models dropped counts as most, 2 of 4 does not.
  const bool most = 2 * dropped.size() > total;
  std::string warning =
      "  warning: " + std::to_string(dropped.size()) + (most ? " of the " + std::to_string(total) : "") +
      (dropped.size() == 1 ? " model takes part in no clustering: it has"
                           : " models take part in no clustering: they have") +
      " another residue count than the " + residues_text(residues) + " of the first listed model, " + first.text();
  if (most) {
    // The map runs from the lowest residue count up and max_element returns the first of equals,
    // so a tie goes to the lower count: two models of 50 residues and two of 60 give 50.
    const auto common = std::max_element(models_of_count.begin(), models_of_count.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    set.residue_count_note = "the first listed model, " + first.text() +
                             ", decided the count (the most common count is " + residues_text(common->first) + ", of " +
                             std::to_string(common->second) + " of the " + std::to_string(total) + " models)";
    warning += ", which decided the count (the most common count is " + residues_text(common->first) + ", of " +
               counted(common->second, "model", "models") + ")";
  }
  set.warnings.push_back(warning + ": " + named.text());
}

}  // namespace

// A model joins either all profiles or none, so the first one stands for the rest. The empty check
// is needed because front() on an empty vector is undefined.
std::size_t ModelSet::clustered_models() const { return profiles.empty() ? 0 : profiles.front().get_size(); }

// Only the entries of a list file have line numbers; files of a folder, and files given with an
// empty list name, have none.
bool ModelSet::listed() const { return !folder && !list.empty(); }

ModelSource ModelSet::source_of(std::size_t k) const { return ModelSource{paths[k], listed() ? k + 1 : 0, {}}; }

// The text starts with a blank so that it can follow a path directly, and is empty where no line
// number applies.
std::string ModelSet::place_of(const ModelSource& source) const {
  return listed() ? " (line " + std::to_string(source.line) + " of " + list + ")" : "";
}

std::string ModelSet::model_text(const std::string& name) const {
  // Throws std::out_of_range for a name the set did not keep. In the text below, the test on
  // model_number asks whether a number is present, so a model numbered 0 is still shown.
  const ModelSource& source = sources.at(name);
  return "model " + shown_path(name) + " (" + shown_path(source.file) +
         (source.model_number ? ", model " + std::to_string(*source.model_number) : "") +
         (listed() ? ", line " + std::to_string(source.line) + " of " + list : "") + ")";
}

std::vector<std::string> model_paths(const std::string& list_or_folder) {
  if (!list_or_folder.empty() && std::filesystem::is_directory(list_or_folder)) return model_files_in(list_or_folder);
  return read_list_file(list_or_folder);
}

ModelSet read_model_set(const std::string& list_or_folder, const ModelReading& reading) {
  // The paths are fetched once and handed on; the overload does not read the list again and uses
  // its name for messages and to tell a folder from a list.
  return read_model_set(list_or_folder, model_paths(list_or_folder), reading);
}

ModelSet read_model_set(const std::string& list_or_folder, const std::vector<std::string>& paths,
                        const ModelReading& reading) {
  ModelSet set;
  // The list, the folder flag and the paths must be set before read_files, which builds its
  // messages from them.
  set.list = list_or_folder;
  set.folder = !list_or_folder.empty() && std::filesystem::is_directory(list_or_folder);
  set.paths = paths;
  // All files are read before any model is registered, so an unreadable file is reported ahead of
  // a clash of names, even one on an earlier line.
  std::vector<std::vector<ModelPose>> read = read_files(set, reading);

  std::map<std::string, Registered> registered;
  FirstTwo replacements;
  FirstTwo restarts;
  std::optional<ModelSource> first;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::vector<std::string> names = model_names(paths[k], read[k]);
    for (std::size_t m = 0; m < read[k].size(); ++m) {
      ModelPose& model = read[k][m];
      const std::string& name = names[m];
      ModelSource source = set.source_of(k);
      if (read[k].size() > 1) source.model_number = model.number;
      // Stays the first model in reading order even if a later one of the same name replaces it.
      if (!first) first = source;
      if (!model.numbering_restarts.empty()) {
        // Only the first restart of a model is named, so restarts counts models and not places.
        // Models that are replaced later are counted too.
        const std::size_t place = model.numbering_restarts.front();
        restarts.add(source.text() + " at residue " + model.pose.residue(place).label_text() + " (position " +
                     std::to_string(place) + ")");
      }
      if (const auto earlier = registered.find(name); earlier != registered.end()) {
        check_same_residue_count(set, name, earlier->second.source, source, model.pose.total_residue());
        replacements.add(source.text() + " replaces " + earlier->second.source.text() + " (name \"" + name + "\")");
      }
      // The counter covers every model read, replaced ones included, and a replacement takes the
      // later number: names A, B, A leave B with 1, A with 2 and the counter at 3.
      registered[name] = {set.models_in_files++, source};
      // The residue count is needed here, so the pose may be moved into the set only afterwards.
      register_model(set.profiles, name, model.pose.total_residue());
      set.models[name] = std::move(model.pose);
    }
    // Destroys what is left of this file's models now, instead of keeping it until the last file
    // is done.
    read[k] = {};
  }
  // Filled only now, so that a replaced model leaves no source behind. registered is walked in
  // rising name order, which makes the end the right hint for each insertion.
  for (const auto& [name, entry] : registered) set.sources.emplace_hint(set.sources.end(), name, entry.source);

  if (restarts.count() > 0) {
    set.warnings.push_back(
        "  warning: " + counted(restarts.count(), "model has residue numbers", "models have residue numbers") +
        " that restart or repeat inside a chain, read as residues of their own: " + restarts.text());
  }
  if (replacements.count() > 0) {
    set.warnings.push_back("  warning: " + counted(replacements.count(), "model replaces", "models replace") +
                           " an earlier model of the same name, which is left out: " + replacements.text());
  }
  // first is empty when no file gave a model, and then there is no count to compare with.
  if (first) say_other_residue_counts(set, registered, *first);
  return set;
}

void write_count_lines(const ModelSet& set, std::ostream& out) {
  out << "# of residues:      " << set.profiles.size() << std::endl;
  // Counts the kept models: replaced ones are not in it, while those that take part in no
  // clustering are. The warnings follow in the order they were added.
  out << "# of denovo models: " << set.models.size() << std::endl;
  for (const std::string& warning : set.warnings) out << warning << std::endl;
}
