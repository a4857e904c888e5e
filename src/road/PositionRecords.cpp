/*
 * Starts a position's record before its clustering: the window count and the end residues of the
 * window first in name order. Empty windows give empty texts, and no windows leave the texts
 * empty.
 */
#include "road/PositionRecords.hh"

std::string first_residue_text(const core::pose::Pose& window) {
  return window.empty() ? "" : residue_label_text(window.residue(1).pdb_label());
}

std::string last_residue_text(const core::pose::Pose& window) {
  return window.empty() ? "" : residue_label_text(window.residue(window.total_residue()).pdb_label());
}

PositionRecord start_record(unsigned long position, const PoseMap& windows) {
  PositionRecord record;
  record.position = position;
  record.windows = windows.size();
  if (!windows.empty()) {
    record.first_residue = first_residue_text(windows.begin()->second);
    record.last_residue = last_residue_text(windows.begin()->second);
  }
  return record;
}
