#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "assessment/Assessment.hh"

// A file of a run or a fragment file that cannot be used for an assessment;
// the text names the file and, where it applies, the line.
class AssessmentInputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What an output folder of a run says of it: the options its summary
// records, and per position the windows and clusters of its report and the
// templates of its index, in position order.
struct RunFolder {
  std::string path_to_models;
  unsigned long window_size = 0;
  std::vector<PositionInput> positions;

  // Reads folder/summary.tsv, the report it names and folder/templates.tsv.
  // Raises AssessmentInputError.
  static RunFolder read(const std::string& folder);
};

// The fragments of a fragment file (the layout of vardelin-tools fragments)
// told apart by the models they were cut from: each fragment is the model
// whose structure id, chain and torsions (as the file prints them) it holds
// at its residues. A position's windows are all models.
struct FragmentFileTemplates {
  unsigned long window_size = 0;
  std::vector<PositionInput> positions;

  // models: the run's models by name. Raises AssessmentInputError for a
  // line the layout does not hold, fragments of different lengths and a
  // fragment that no model matches.
  static FragmentFileTemplates read(const std::string& path, const std::map<std::string, core::pose::Pose>& models);
};
