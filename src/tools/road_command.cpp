/*
 * Turns a subcommand's arguments into a main program command line, checks the option keys and
 * loads the models. The keys are checked before load_run, so a mistyped option costs no model
 * loading. It also reads a native structure and compares its length with the models.
 */
#include "tools/road_command.hh"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

#include "common/fatal.hh"
#include "startup/FileIO.hh"

namespace tools {

namespace {

constexpr std::string_view main_program_keys[] = {
    "--path_to_models",     "--window_size",          "--cluster_selection_mode", "--proportion",
    "--number_of_fragment", "--fragment_per_cluster", "--cluster_radius",         "--threads"};

// The comparison is exact, so abbreviated keys are not accepted.
bool accepted(const std::string& key, std::span<const std::string_view> own_keys) {
  const auto is_key = [&key](std::string_view k) { return k == key; };
  return std::any_of(std::begin(main_program_keys), std::end(main_program_keys), is_key) ||
         std::any_of(own_keys.begin(), own_keys.end(), is_key);
}

}  // namespace

// Pointers are taken only after the last word is in place, because a growing vector would move the
// strings and leave them dangling. The closing null is not counted by argc().
MainCommandLine::MainCommandLine(std::span<const std::string> arguments) : words_{"vardelin-tools"} {
  words_.insert(words_.end(), arguments.begin(), arguments.end());
  for (std::string& word : words_) pointers_.push_back(word.data());
  pointers_.push_back(nullptr);
}

std::optional<RoadRun> start_road(std::span<const std::string> arguments, std::span<const std::string_view> own_keys) {
  MainCommandLine command_line(arguments);
  OptionMap options;
  option_parser(command_line.argc(), command_line.argv(), options);
  for (const auto& entry : options) {
    if (!accepted(entry.first, own_keys)) return std::nullopt;
  }
  // An absent key and an empty value are treated alike.
  if (text_option(options, "--path_to_models", "").empty()) return std::nullopt;
  std::optional<LoadedRun> loaded = load_run(command_line.argc(), command_line.argv());
  if (!loaded) return std::nullopt;
  return RoadRun{std::move(options), std::move(*loaded)};
}

core::pose::Pose read_native(const std::string& path, std::size_t residues) {
  core::pose::Pose native;
  try {
    FileIO().read_standard_pose(native, path);
  } catch (const std::exception& e) {
    fatal_exit("cannot read native structure " + path + ": " + e.what());
  }
  // Only the number of residues is compared, not their types.
  if (native.total_residue() != residues) {
    fatal_exit("native structure " + path + " has " + std::to_string(native.total_residue()) +
               " residues, the models " + std::to_string(residues) + ".");
  }
  return native;
}

}  // namespace tools
