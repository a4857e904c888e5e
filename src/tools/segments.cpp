/*
 * Copies the run's settings into a SegmentLists and lets it find and cluster the secondary
 * structure segments of the loaded models. Scores come from the loaded profiles, or from a score
 * list that replaces them. The native and the score list are checked before get_ss_n_cluster is
 * called, so a mismatch stops the run early.
 */
#include "tools/segments.hh"

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "common/fatal.hh"
#include "segments/SegmentLists.hh"
#include "startup/FileIO.hh"
#include "tools/road_command.hh"

namespace tools {

namespace {

// Score files with a fourth column carry "CA_RMSD" too.
constexpr unsigned four_columns = 4;

// The residue profiles of the score files of the list, each of whose models
// must be one of the loaded models.
std::vector<ResidueProfile> score_profiles(const std::string& list, const RunOptions& run, const PoseMap& models) {
  // Fails on an unreadable list, on an empty result and on a model name that was not loaded.
  const FileIO files;
  std::vector<std::string> paths;
  try {
    files.read_model_path(list, paths);
  } catch (const std::exception&) {
    fatal_exit("cannot open score list " + list);
  }
  std::vector<ResidueProfile> profiles;
  // The first score file decides the column layout for the whole list. The empty test comes first
  // because front() needs an element.
  const bool three_columns = paths.empty() || files.get_vector_size(paths.front()) < four_columns;
  files.read_aprdss(list, profiles, three_columns);
  if (profiles.empty()) fatal_exit("no scores read from score list " + list);
  // Checked here so that the error can name the model and both lists.
  for (const ResidueProfile& profile : profiles) {
    for (const std::string& name : profile.get_model_ids()) {
      if (!models.contains(name)) {
        fatal_exit("model " + name + " of score list " + list + " is not in the model list " + run.path_to_models);
      }
    }
  }
  return profiles;
}

}  // namespace

bool segments(std::span<const std::string> arguments, std::ostream&) {
  constexpr std::string_view own_keys[] = {"--score_list", "--path_to_native", "--score_cutoff"};
  std::optional<RoadRun> command = start_road(arguments, own_keys);
  if (!command) return false;
  const RunOptions& run = command->loaded.options;
  const OptionMap& options = command->options;
  const PoseMap& models = command->loaded.models;
  std::vector<ResidueProfile>& profiles = command->loaded.profiles;

  SegmentLists lists;
  lists.number_of_fragment = static_cast<int>(run.settings.number_of_fragment);
  lists.fragment_per_cluster = static_cast<int>(run.settings.fragment_per_cluster);
  lists.cluster_selection_mode = static_cast<int>(run.settings.cluster_selection_mode);
  lists.proportion = static_cast<int>(run.settings.proportion);
  lists.cluster_radius = run.settings.cluster_radius;
  // Without the option the default held by SegmentLists stays.
  lists.score_cutoff = real_option(options, "--score_cutoff", lists.score_cutoff);
  lists.native_pdb = text_option(options, "--path_to_native", "");
  // Read once beforehand, so that a native that does not fit is named before anything is written.
  if (!lists.native_pdb.empty()) read_native(lists.native_pdb, profiles.size());
  const std::string score_list = text_option(options, "--score_list", "");
  // Replaces the loaded profiles in place. It must follow the native check, which needs the
  // profile count of the models and not that of the score list.
  if (!score_list.empty()) profiles = score_profiles(score_list, run, models);

  try {
    lists.get_ss_n_cluster(models, profiles);
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
  return true;
}

}  // namespace tools
