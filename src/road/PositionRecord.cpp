/*
 * Formats a residue's PDB label as text, leaving out a blank insertion code.
 */
#include "road/PositionRecord.hh"

std::string residue_label_text(const core::conformation::PdbLabel& label) {
  std::string text = std::to_string(label.number);
  if (label.insertion_code != ' ') text += label.insertion_code;
  return text;
}
