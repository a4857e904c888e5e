/*
 * Runs the clustering road at each window position, with output set up for stretched templates.
 * After the start, the inputs are guarded against the template names to be written, the earlier
 * run is replaced, and the report and tables are opened. The loop then cuts each position's
 * windows from the models and clusters them, writing through the shared report and position
 * output.
 */
#include "tools/extend.hh"

#include <iomanip>
#include <iostream>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "front/RoadChecks.hh"
#include "tools/RoadStart.hh"

namespace tools {

namespace {

// The names of the stretched templates' models: "F" and "E" before each model name.
std::set<std::string> stretched_names(const std::set<std::string>& models) {
  std::set<std::string> names;
  // Model ens_01 yields Fens_01 and Eens_01; the guard below needs both, as the names that
  // templates may be written under.
  for (const std::string& name : models) names.insert({"F" + name, "E" + name});
  return names;
}

}  // namespace

void extend(const Command& command, std::ostream&) {
  const RunOptions options = read_run_options(command.values);
  const std::unique_ptr<RunSetup> setup =
      start_road(command, options, RunWrites{.report = options.output_filename, .tables = true});
  const PoseMap& models = setup->loaded().models;
  std::vector<ResidueProfile>& profiles = setup->loaded().profiles;
  const core::pose::Pose native =
      options.path_to_native.empty() ? core::pose::Pose() : read_native(options.path_to_native, profiles.size());

  const unsigned long n = profiles.size();
  const unsigned long w = options.window_size;
  // Both numbers are unsigned, so without this check n - w + 1 below would wrap to a huge count
  // when the models are shorter than the window.
  if (n < w) {
    throw RunRefusal("windows of " + std::to_string(w) + " residues do not fit into models of " + std::to_string(n) +
                     " residues: no position to extend");
  }
  setup->guard_inputs(
      TemplateNames(setup->paths().template_folder(), stretched_names(setup->model_names()), std::nullopt));
  setup->replace_earlier_run(certain_failure(options.settings, setup->clustered_models()));

  std::ostream& report = setup->open_report();
  // Every RMSD line with three decimals, the first position's as the later
  // ones after their report blocks.
  report << std::fixed << std::setprecision(3);
  RunOutput& output = setup->output();
  output.begin(setup->run_facts(command.values), setup->source_files(), n - w + 1);
  const PositionOutput position_output = output.position_output();

  std::cout << "perform clustering..." << std::endl;
  // Adding w to index, rather than subtracting it from n, keeps the unsigned test from wrapping.
  // With n = 70 and w = 9 the last index is 61, which makes 62 positions, the count given to
  // begin.
  for (unsigned long index = 0; index + w <= n; ++index) {
    ResidueProfile& profile = profiles[index];
    profile.set_clustering_settings(options.settings);
    PoseMap fragments;
    try {
      profile.get_standard_fragment_poses(w, models, fragments);
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot cut the windows of residue " + std::to_string(profile.get_rsd_pos()) + ": " +
                               e.what());
    }
    profile.set_total_residue(n);
    profile.set_native_pose(native);
    // The profile needs its settings, residue count and native pose before this call. fragments is
    // moved away here, so each pass starts with a map of its own.
    profile.do_clustering(options.settings.cluster_radius, std::move(fragments), report, models, position_output);
  }
  setup->close_report();
  // Reached only when all positions went through; an exception in the loop skips it.
  output.finish(setup->caption());
}

}  // namespace tools
