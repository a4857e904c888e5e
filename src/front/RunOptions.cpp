/*
 * Converts the option values of a front into the typed RunOptions. Each query already includes the
 * table's default, so the fallbacks here serve options that have no value or that the front does
 * not take.
 */
#include "front/RunOptions.hh"

#include "common/Workers.hh"

RunOptions read_run_options(const OptionValues& values) {
  RunOptions options;
  options.path_to_models = values.text("--path_to_models").value_or("");
  options.window_size = values.number("--window_size").value_or(options.window_size);
  options.output_filename = values.text("--output_filename").value_or("");
  ClusteringSettings& settings = options.settings;
  settings.set_selection_mode(values.number("--cluster_selection_mode").value_or(1),
                              values.number("--proportion").value_or(1));
  const unsigned long templates = values.number("--number_of_fragment").value_or(200);
  // The template count is passed twice, as the first and the last argument, so both stay equal.
  settings.set_selection_number(templates, values.number("--fragment_per_cluster").value_or(10), templates);
  settings.cluster_radius = static_cast<float>(values.real("--cluster_radius").value_or(1.0));
  // Stays empty when there is no value, which later code tells apart from a seed of 0.
  settings.seed = values.number("--seed");
  // Anything but "consensus", no value included, selects clusters.
  settings.selection =
      values.text("--selection") == "consensus" ? TemplateSelection::consensus : TemplateSelection::clusters;
  options.threads = static_cast<unsigned>(values.number("--threads").value_or(available_cores()));
  options.output_dir = values.text("--output_dir").value_or("");
  options.overwrite = values.text("--overwrite") == "1";
  options.path_to_native = values.text("--path_to_native").value_or("");
  options.assess_thresholds = values.reals("--assess_thresholds");

  const PositionRange all;
  // Giving either end makes a slice run, even if it equals the default end.
  options.slice = values.given("--first_position") || values.given("--last_position");
  options.positions = {values.number("--first_position").value_or(all.first),
                       values.number("--last_position").value_or(all.last)};
  // Equal ends pass and mean a single position.
  if (options.positions.first > options.positions.last) {
    throw OptionError("--first_position " + std::to_string(options.positions.first) + " is after --last_position " +
                      std::to_string(options.positions.last) + ": the first position must not be after the last");
  }
  return options;
}
