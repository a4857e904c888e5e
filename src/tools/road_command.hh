#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pose/Pose.hh"
#include "driver/driver.hh"

// What the subcommands that work on a list of models share with the main
// program: its command line of option pairs and its steps up to the loaded
// models (load_run).
namespace tools {

// The arguments after a subcommand's name as the main program sees its own
// command line: a program name first. Holds the words argv points into, so
// it is neither copied nor moved.
class MainCommandLine {
public:
  explicit MainCommandLine(std::span<const std::string> arguments);
  MainCommandLine(const MainCommandLine&) = delete;
  MainCommandLine& operator=(const MainCommandLine&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// A road subcommand's command line and its loaded models.
struct RoadRun {
  // Every pair but "-r".
  OptionMap options;
  LoadedRun loaded;
};

// Reads the arguments after the subcommand's name as the main program reads
// its own command line and loads the models, with the main program's
// progress lines. Accepted keys are "--path_to_models" (required),
// "--window_size", "--cluster_selection_mode", "--proportion",
// "--number_of_fragment", "--fragment_per_cluster", "--cluster_radius",
// "--threads" and the subcommand's own_keys. Nothing, for the usage text,
// when a key is not accepted, the model list is missing, or the main program
// would print its usage text; failures to start the platform or to read the
// models end the process.
std::optional<RoadRun> start_road(std::span<const std::string> arguments, std::span<const std::string_view> own_keys);

// The native structure at path, which must have the models' number of
// residues; otherwise the process ends with a line naming the file.
core::pose::Pose read_native(const std::string& path, std::size_t residues);

}  // namespace tools
