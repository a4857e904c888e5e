#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/conformation/Residue.hh"

// What the clustering of one position produced, handed to the run's listeners
// (summary, index, progress) as the position is written.

// One template file of a position.
struct TemplateRecord {
  // The file's name, without its folder.
  std::string file;
  std::string model;
  // The residues of the model that the window starts and ends with, as the
  // model's file numbers them ("52", or "52A" with an insertion code).
  std::string first_residue;
  std::string last_residue;
  int cluster = 0;
  std::size_t cluster_size = 0;
  // CA-RMSD to the cluster centre, as the report prints it.
  float distance_to_centre = 0.0f;
};

struct PositionRecord {
  unsigned long position = 0;
  // The residues the window starts and ends with, in the first model (name order).
  std::string first_residue;
  std::string last_residue;
  std::size_t windows = 0;
  // Member counts by cluster number.
  std::vector<std::size_t> cluster_sizes;
  // The model whose window is the centre of the largest (the first) cluster.
  std::string largest_cluster_centre;
  // The files written for the position, in name order.
  std::vector<TemplateRecord> templates;
};

// Where a position's template files go and who hears of them. Both listeners
// are optional: templates_chosen is called once the report block is written
// and before the first template file is, position_written after the last.
struct PositionOutput {
  // Folder of the template files; empty for the working folder.
  std::string template_folder;
  std::function<void(const PositionRecord&)> templates_chosen;
  std::function<void(const PositionRecord&)> position_written;

  bool listened() const { return templates_chosen || position_written; }
  // file within template_folder.
  std::string path_of(const std::string& file) const {
    return template_folder.empty() ? file : template_folder + "/" + file;
  }
};

// "52", or "52A" with an insertion code.
std::string residue_label_text(const core::conformation::PdbLabel& label);
