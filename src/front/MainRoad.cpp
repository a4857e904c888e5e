#include "front/MainRoad.hh"

#include <iostream>
#include <map>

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

}  // namespace

void cluster_positions(FragmentManager& manager, std::vector<ResidueProfile>& profiles, const PoseMap& models,
                       std::ostream& out, const std::string&, const PositionRange& slice) {
  manager.do_clustering(profiles, models, out, slice);
}

std::vector<PositionSummary> run_main_road(const OptionValues& values, const std::string& flags_file,
                                           const PositionLoop& loop) {
  const RunOptions options = read_run_options(values);
  RunSetup setup(options, RunWrites{.report = options.output_filename, .tables = true, .slice_record = options.slice},
                 flags_file);
  setup.load_models();
  LoadedModels& loaded = setup.loaded();
  std::vector<ResidueProfile>& profiles = loaded.profiles;
  const std::size_t clustered_models = setup.clustered_models();

  FragmentManager manager(options.window_size, profiles.size(), options.settings);
  const PositionRange all = all_positions(manager, profiles);
  const PositionRange slice = slice_of(options.positions, options.slice, all);
  const unsigned long positions = manager.visited_positions(profiles, slice).size();
  setup.guard_inputs(
      TemplateNames(setup.paths().template_folder(), setup.model_names(), template_suffixes(manager, profiles, slice)));
  setup.replace_earlier_run(certain_failure(options.settings, clustered_models));

  std::ostream& report = setup.open_report();
  if (clustered_models < options.settings.number_of_fragment) {
    warn_of_too_few_models(clustered_models, options.settings.number_of_fragment);
  }
  RunOutput& output = setup.output();
  output.begin(setup.run_facts(values), setup.source_files(), positions);
  manager.set_position_output(output.position_output());
  loop(manager, profiles, loaded.models, report, setup.paths().report(), slice);
  setup.close_report();
  if (options.slice) {
    write_slice_record(slice_record_path(setup.paths().report()),
                       make_slice_record(all, slice, loaded.models, profiles.size(), values.shared_by_slices()));
  }
  output.finish(setup.caption());
  return output.rows();
}
