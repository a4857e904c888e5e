/*
 * Runs the main program from its parsed options to the finished tables. RunSetup loads the models
 * and keeps the paths, the report and the output; FragmentManager, built from the number of
 * profiles, tells which positions are visited and is handed to the caller's loop, which does the
 * clustering. The checks come before the earlier run's files are replaced and the report is
 * opened, and the slice record and closing output follow only once the loop has returned.
 */
#include "front/MainRoad.hh"

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "assessment/Assessment.hh"
#include "common/Workers.hh"
#include "front/RoadChecks.hh"
#include "front/RunSetup.hh"
#include "slices/SliceRecord.hh"

namespace {

void warn_of_too_few_models(std::size_t clustered_models, unsigned long templates) {
  std::cerr << "warning: " << clustered_models << " models take part in the clustering, fewer than the " << templates
            << " templates per position of --number_of_fragment: the run will end at its first position; lower "
               "--number_of_fragment to "
            << clustered_models << " or less" << std::endl;
}

// The assessment against the native structure of the options, read and
// checked against the first clustered model. A native that cannot be read
// leaves the run as it is without one (the option is accepted and ignored),
// with a warning on standard error; one that does not fit the models raises
// NativeMismatch.
std::optional<NativeAssessment> native_assessment(const RunOptions& options, const PoseMap& models,
                                                  std::vector<std::string> clustered) {
  NativeStructure native;
  try {
    // The first clustered model serves as the measure for the native, so clustered must not be
    // empty and its first name must be a key of models. Only NativeUnreadable is caught; other
    // errors leave the function.
    native = NativeStructure::read(options.path_to_native, models.at(clustered.front()));
  } catch (const NativeUnreadable& e) {
    std::cerr << "warning: " << e.what() << "; the run is not assessed" << std::endl;
    return std::nullopt;
  }
  std::map<std::string, CaTrace> traces;
  // Each pose is reduced to its CaTrace, which the Assessor then owns. The hint at the end saves a
  // search when the names come in ascending order; in another order it costs time but not
  // correctness.
  for (auto& [name, trace] : transform_values(models, [](const core::pose::Pose& pose) { return CaTrace(pose); }))
    traces.emplace_hint(traces.end(), name, std::move(trace));
  return NativeAssessment{Assessor(std::move(native), std::move(traces), options.window_size),
                          options.assess_thresholds, std::move(clustered)};
}

}  // namespace

// The report path goes unused: this loop writes straight to out. The parameter is there to fit
// PositionLoop, whose other loops may need the path.
void cluster_positions(FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models,
                       std::ostream& out, const std::string&, const PositionRange& slice) {
  manager.do_clustering(profiles, models, out, slice);
}

std::vector<PositionSummary> run_main_road(const OptionValues& values, const std::string& flags_file,
                                           const PositionLoop& loop, RoadCall call) {
  const RunOptions options = read_run_options(values);
  RunSetup setup(options, RunWrites{.report = options.output_filename, .tables = true, .slice_record = options.slice},
                 flags_file);
  if (call.model_files) {
    setup.load_models(std::move(*call.model_files));
  } else {
    setup.load_models();
  }
  ModelSet& loaded = setup.loaded();
  std::vector<ResidueProfile>& profiles = loaded.profiles;
  const std::size_t clustered_models = setup.clustered_models();

  FragmentManager manager(options.window_size, profiles.size(), options.settings);
  // The range of the whole run is worked out even for a slice, because slice_of cuts the slice
  // from it and the slice record stores both.
  const PositionRange all = all_positions(manager, profiles, loaded.residue_count_note);
  const PositionRange slice = slice_of(options.positions, options.slice, all);
  // Counts the positions of the slice alone, so the progress line runs to the slice's own total.
  const unsigned long positions = manager.visited_positions(profiles, slice).size();
  const std::set<std::string> suffixes = template_suffixes(manager, profiles, slice);
  setup.check_template_name_lengths({""}, longest_suffix(suffixes));
  // Done ahead of replace_earlier_run, so that a native that does not fit the models ends the run
  // while the earlier files are still there.
  if (!options.path_to_native.empty()) {
    if (auto assessment = native_assessment(options, loaded.models, profiles.front().get_model_ids()))
      setup.output().assess(std::move(*assessment));
  }
  // Has to precede replace_earlier_run: an input lying among the files to be written must be found
  // before anything is replaced.
  setup.guard_inputs(TemplateNames(setup.paths().template_folder(), setup.model_names(), suffixes));
  setup.replace_earlier_run(certain_failure(options.settings, clustered_models));

  std::ostream& report = setup.open_report();
  // Only a warning, and none when the numbers are equal: 200 models for 200 templates pass
  // silently, 199 do not.
  if (clustered_models < options.settings.number_of_fragment) {
    warn_of_too_few_models(clustered_models, options.settings.number_of_fragment);
  }
  RunOutput& output = setup.output();
  output.begin(setup.run_facts(values), setup.sources(),
               call.progress_line ? std::optional<unsigned long>(positions) : std::nullopt);
  // Must be set before the loop starts, as the manager hands over its results position by
  // position.
  manager.set_position_output(output.position_output());
  loop(manager, profiles, loaded.models, report, setup.paths().report(), slice);
  setup.close_report();
  // Written after the report is closed, so a run that ends at a position leaves no new record
  // beside an incomplete report.
  if (options.slice) {
    write_slice_record(slice_record_path(setup.paths().report()),
                       make_slice_record(all, slice, loaded.models, profiles.size(), values.shared_by_slices()));
  }
  output.finish(setup.caption());
  return output.rows();
}
