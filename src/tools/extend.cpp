/*
 * Runs the clustering road over each window position and lets every residue profile write its
 * block into one shared report. The command line and models come from start_road, and a native
 * structure is read only when its path is given. Positions are handled in ascending order, which
 * is also the order of the report. Failures to open, cut or write end the process with a message.
 */
#include "tools/extend.hh"

#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fatal.hh"
#include "tools/road_command.hh"

namespace tools {

bool extend(std::span<const std::string> arguments, std::ostream&) {
  constexpr std::string_view own_keys[] = {"--path_to_native", "--output_filename"};
  std::optional<RoadRun> command = start_road(arguments, own_keys);
  if (!command) return false;
  const RunOptions& run = command->loaded.options;
  const PoseMap& models = command->loaded.models;
  std::vector<ResidueProfile>& profiles = command->loaded.profiles;
  const std::string native_path = text_option(command->options, "--path_to_native", "");
  // Without a path the native is an empty pose, which is still handed to every profile.
  const core::pose::Pose native = native_path.empty() ? core::pose::Pose() : read_native(native_path, profiles.size());

  const unsigned long n = profiles.size();
  const unsigned long w = run.window_size;
  if (n < w) {
    fatal_exit("windows of " + std::to_string(w) + " residues do not fit into models of " + std::to_string(n) +
               " residues: no position to extend");
  }

  const std::string& report_name = run.output_filename;
  std::ofstream report(report_name, std::ios::out | std::ios::trunc);
  if (!report) fatal_exit("cannot open report file " + report_name);
  // Every RMSD line with three decimals, the first position's as the later
  // ones after their report blocks.
  report << std::fixed << std::setprecision(3);

  std::cout << "perform clustering..." << std::endl;
  // Written as a sum because the values are unsigned. With 20 residues and windows of 9, index
  // runs from 0 to 11, giving 12 positions.
  for (unsigned long index = 0; index + w <= n; ++index) {
    ResidueProfile& profile = profiles[index];
    profile.set_clustering_settings(run.settings);
    PoseMap fragments;
    try {
      profile.get_standard_fragment_poses(w, models, fragments);
    } catch (const std::exception& e) {
      fatal_exit("cannot cut the windows of residue " + std::to_string(profile.get_rsd_pos()) + ": " + e.what());
    }
    // The total and the native must be in place before do_clustering, which takes over this
    // position's fragments.
    profile.set_total_residue(n);
    profile.set_native_pose(native);
    profile.do_clustering(run.settings.cluster_radius, std::move(fragments), report, models);
  }
  // Closing flushes the last buffered lines, so the test after it also catches a disk that filled
  // up late.
  report.close();
  if (!report) fatal_exit("cannot write report file " + report_name);
  return true;
}

}  // namespace tools
