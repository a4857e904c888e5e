/*
 * Runs the segment report from command line to finished output folder. start_road gives a RunSetup
 * that holds the loaded models and profiles; a SegmentLists is filled from the options, and the
 * profiles may be swapped for ones read from a score list. Only then does the run touch its
 * output: inputs are guarded, an earlier run is replaced, and the report is opened, written and
 * closed before the output is finished.
 */
#include "tools/segments.hh"

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "front/RoadChecks.hh"
#include "segments/SegmentLists.hh"
#include "startup/FileIO.hh"
#include "tools/RoadStart.hh"

namespace tools {

namespace {

// Score files with a fourth column carry "CA_RMSD" too.
constexpr unsigned four_columns = 4;

// The residue profiles of the score files of the list, each of whose models
// must be one of the loaded models; the list and its files become inputs of
// the run.
std::vector<ResidueProfile> score_profiles(const std::string& list, RunSetup& setup) {
  const FileIO files;
  std::vector<std::string> paths;
  try {
    files.read_model_path(list, paths);
  } catch (const std::exception&) {
    throw RunRefusal("cannot open score list " + list);
  }
  setup.add_input(list, "the score list " + list);
  for (const std::string& path : paths) setup.add_input(path, "the score file " + path + " of " + list);
  std::vector<ResidueProfile> profiles;
  // The first file alone decides the format for the whole list: 4 or more columns there mean the
  // fourth is read as well, fewer mean three. An empty list skips the look at paths.front() and
  // ends at the check for empty profiles below.
  const bool three_columns = paths.empty() || files.get_vector_size(paths.front()) < four_columns;
  files.read_aprdss(list, profiles, three_columns);
  if (profiles.empty()) throw RunRefusal("no scores read from score list " + list);
  for (const ResidueProfile& profile : profiles) {
    for (const std::string& name : profile.get_model_ids()) {
      if (!setup.loaded().models.contains(name)) {
        throw RunRefusal("model " + name + " of score list " + list + " is not in the model list " +
                         setup.options().path_to_models);
      }
    }
  }
  return profiles;
}

}  // namespace

void segments(const Command& command, std::ostream&) {
  const RunOptions options = read_run_options(command.values);
  const std::unique_ptr<RunSetup> setup =
      start_road(command, options, RunWrites{.report = SegmentLists::report_file, .tables = true});
  const PoseMap& models = setup->loaded().models;
  // A reference into the setup, so that assigning the score profiles further down replaces the
  // ones the setup itself holds.
  std::vector<ResidueProfile>& profiles = setup->loaded().profiles;

  SegmentLists lists;
  const ClusteringSettings& settings = options.settings;
  lists.number_of_fragment = static_cast<int>(settings.number_of_fragment);
  lists.fragment_per_cluster = static_cast<int>(settings.fragment_per_cluster);
  lists.cluster_selection_mode = static_cast<int>(settings.cluster_selection_mode);
  lists.proportion = static_cast<int>(settings.proportion);
  lists.cluster_radius = settings.cluster_radius;
  lists.seed = settings.seed;
  // Without the option the default that SegmentLists starts with stays in force.
  lists.score_cutoff = static_cast<float>(command.values.real("--score_cutoff").value_or(lists.score_cutoff));
  lists.native_pdb = options.path_to_native;
  // Read once beforehand, so that a native that does not fit is named before anything is written.
  if (!lists.native_pdb.empty()) read_native(lists.native_pdb, profiles.size());
  const std::string score_list = command.values.text("--score_list").value_or("");
  if (!score_list.empty()) profiles = score_profiles(score_list, *setup);

  setup->guard_inputs(TemplateNames(setup->paths().template_folder(), setup->model_names(), std::nullopt));
  // Comes after the steps that can refuse the native or the score list, so those refusals leave an
  // earlier run's results in place.
  setup->replace_earlier_run(certain_failure(settings, setup->clustered_models()));
  std::ostream& report = setup->open_report();
  RunOutput& output = setup->output();
  output.begin(setup->run_facts(command.values), setup->source_files(), std::nullopt);
  lists.get_ss_n_cluster(models, profiles, report, output.position_output());
  setup->close_report();
  output.finish(setup->caption());
}

}  // namespace tools
