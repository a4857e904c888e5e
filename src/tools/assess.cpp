#include "tools/assess.hh"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "assessment/Assessment.hh"
#include "assessment/AssessmentTable.hh"
#include "assessment/RunFolder.hh"
#include "common/Workers.hh"
#include "common/fatal.hh"
#include "road/PositionRecord.hh"
#include "road/Residue.hh"
#include "startup/FileIO.hh"

namespace tools {

namespace {

struct AssessArguments {
  std::string native;
  std::string input;
  std::string path_to_models;
  std::string output = assessment_table::file_name;
  std::vector<double> thresholds = {1.0, 1.5, 2.0};
};

std::optional<AssessArguments> read_arguments(std::span<const std::string> arguments) {
  AssessArguments read;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const std::string& word = arguments[k];
    if (!word.starts_with("--")) {
      if (!read.input.empty()) return std::nullopt;
      read.input = word;
      continue;
    }
    if (k + 1 >= arguments.size() || arguments[k + 1].empty()) return std::nullopt;
    const std::string& value = arguments[++k];
    if (word == "--native") {
      read.native = value;
    } else if (word == "--path_to_models") {
      read.path_to_models = value;
    } else if (word == "--output") {
      read.output = value;
    } else if (word == "--assess_thresholds") {
      const auto thresholds = parse_thresholds(value);
      if (!thresholds) return std::nullopt;
      read.thresholds = *thresholds;
    } else {
      return std::nullopt;
    }
  }
  if (read.native.empty() || read.input.empty()) return std::nullopt;
  return read;
}

// The residues of a window as the first clustered model numbers them.
void name_residues(PositionInput& position, const core::pose::Pose& model, unsigned long window) {
  if (position.position == 0 || position.position + window - 1 > model.total_residue()) return;
  position.first_residue = residue_label_text(model.residue(position.position).pdb_label());
  position.last_residue = residue_label_text(model.residue(position.position + window - 1).pdb_label());
}

}  // namespace

bool assess(std::span<const std::string> arguments, std::ostream& out) {
  const std::optional<AssessArguments> read = read_arguments(arguments);
  if (!read) return false;
  const bool folder = std::filesystem::is_directory(read->input);
  if (!folder && read->path_to_models.empty()) return false;

  try {
    std::optional<RunFolder> run;
    if (folder) run = RunFolder::read(read->input);
    const std::string list = !read->path_to_models.empty() ? read->path_to_models : run->path_to_models;
    PoseMap models;
    std::vector<ResidueProfile> profiles;
    FileIO().read_poses_no_stout(list, models, profiles);
    if (profiles.empty() || profiles.front().get_size() == 0) fatal_exit("the model list " + list + " names no model");
    const std::vector<std::string> clustered = profiles.front().get_model_ids();
    const core::pose::Pose& first = models.at(clustered.front());

    unsigned long window = 0;
    std::vector<PositionInput> positions;
    if (run) {
      window = run->window_size;
      positions = std::move(run->positions);
    } else {
      PoseMap clustered_models;
      for (const std::string& name : clustered) clustered_models.emplace(name, models.at(name));
      FragmentFileTemplates fragments = FragmentFileTemplates::read(read->input, clustered_models);
      window = fragments.window_size;
      positions = std::move(fragments.positions);
      for (PositionInput& position : positions) name_residues(position, first, window);
    }

    std::map<std::string, CaTrace> traces;
    for (auto& [name, trace] : transform_values(models, [](const core::pose::Pose& pose) { return CaTrace(pose); }))
      traces.emplace_hint(traces.end(), name, std::move(trace));
    const Assessor assessor(NativeStructure::read(read->native, first), std::move(traces), window);
    std::vector<PositionAssessment> assessed;
    assessed.reserve(positions.size());
    for (const PositionInput& position : positions) assessed.push_back(assessor.assess(position));

    assessment_table::write(read->output, read->native, assessed, read->thresholds);
    for (const auto& [key, value] : overall_figures(assessed, read->thresholds)) out << key << '\t' << value << '\n';
    out << "assessment: " << read->output << " (" << assessed.size() << " positions)" << std::endl;
  } catch (const std::exception& e) {
    fatal_exit(e.what());
  }
  return true;
}

}  // namespace tools
