/*
 * Scores fragment templates against a native structure. The templates come from a run folder or
 * from a single fragment file, and both routes end in the same two things, a window size and a
 * list of positions. The models are loaded either way, since the Assessor is built from their CA
 * traces. The results go to the table first and then, as overall figures, to the given stream.
 */
#include "tools/assess.hh"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "assessment/Assessment.hh"
#include "assessment/AssessmentTable.hh"
#include "assessment/RunFolder.hh"
#include "common/Workers.hh"
#include "output/RunInputs.hh"
#include "road/PositionRecord.hh"
#include "road/Residue.hh"
#include "startup/FileIO.hh"

namespace tools {

namespace {

// The residues of a window as the first clustered model numbers them.
void name_residues(PositionInput& position, const core::pose::Pose& model, unsigned long window) {
  // Positions count from 1, and the window's last residue is position + window - 1: with 70
  // residues and a window of 9, position 62 still fits (62 + 9 - 1 = 70) and 63 does not. A
  // position outside keeps its labels as they were.
  if (position.position == 0 || position.position + window - 1 > model.total_residue()) return;
  position.first_residue = residue_label_text(model.residue(position.position).pdb_label());
  position.last_residue = residue_label_text(model.residue(position.position + window - 1).pdb_label());
}

}  // namespace

void assess(const Command& command, std::ostream& out) {
  command.values.check_required();
  if (command.positional.size() != 1) throw OptionError("assess needs one DIR or FRAGMENT_FILE argument");
  const std::string native = command.values.text("--native").value_or("");
  const std::string input = command.positional.front();
  const std::string path_to_models = command.values.text("--path_to_models").value_or("");
  const std::string output = command.values.text("--output").value_or("");
  const std::vector<double> thresholds = command.values.reals("--assess_thresholds");
  const bool folder = std::filesystem::is_directory(input);
  if (!folder && path_to_models.empty())
    throw OptionError("--path_to_models is missing: a fragment file needs the model list of its models");

  {
    std::optional<RunFolder> run;
    if (folder) run = RunFolder::read(input);
    // run is empty for a fragment file, but the check above has then made sure that path_to_models
    // is not, so run is dereferenced only for a folder.
    const std::string list = !path_to_models.empty() ? path_to_models : run->path_to_models;
    RunInputs inputs;
    inputs.add(native, "the native structure " + native);
    inputs.add(input, "the assessed " + std::string(folder ? "folder " : "fragment file ") + input);
    inputs.add(list, "the model list " + list);
    // Must follow the three add calls, which register the files the output may not overwrite, and
    // come before the table is written.
    inputs.check_not(output, "the assessment table", "overwritten");
    PoseMap models;
    std::vector<ResidueProfile> profiles;
    FileIO().read_poses_no_stout(list, models, profiles);
    if (profiles.empty() || profiles.front().get_size() == 0)
      throw std::runtime_error("the model list " + list + " names no model");
    const std::vector<std::string> clustered = profiles.front().get_model_ids();
    const core::pose::Pose& first = models.at(clustered.front());

    unsigned long window = 0;
    std::vector<PositionInput> positions;
    if (run) {
      window = run->window_size;
      positions = std::move(run->positions);
    } else {
      // The fragment file is matched against the clustered models only; models may also hold ones
      // that the first profile does not register.
      PoseMap clustered_models;
      for (const std::string& name : clustered) clustered_models.emplace(name, models.at(name));
      FragmentFileTemplates fragments = FragmentFileTemplates::read(input, clustered_models);
      window = fragments.window_size;
      positions = std::move(fragments.positions);
      for (PositionInput& position : positions) name_residues(position, first, window);
    }

    std::map<std::string, CaTrace> traces;
    // Takes in all loaded models, not just the clustered ones. The end hint saves a search when
    // the names arrive in ascending order; otherwise it costs time but does not change the result.
    for (auto& [name, trace] : transform_values(models, [](const core::pose::Pose& pose) { return CaTrace(pose); }))
      traces.emplace_hint(traces.end(), name, std::move(trace));
    const Assessor assessor(NativeStructure::read(native, first), std::move(traces), window);
    std::vector<PositionAssessment> assessed;
    assessed.reserve(positions.size());
    for (const PositionInput& position : positions) assessed.push_back(assessor.assess(position));

    // Written before anything is printed, so a table that fails with an exception leaves no
    // figures on the stream.
    assessment_table::write(output, native, assessed, thresholds);
    for (const auto& [key, value] : overall_figures(assessed, thresholds)) out << key << '\t' << value << '\n';
    out << "assessment: " << output << " (" << assessed.size() << " positions)" << std::endl;
  }
}

}  // namespace tools
