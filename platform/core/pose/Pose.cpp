#include "core/pose/Pose.hh"

#include <stdexcept>

#include "core/io/pdb/pdb_writer.hh"
#include "utility/io/write_file.hh"

namespace core::pose {

Pose::Pose(const Pose& source, std::size_t start, std::size_t end) {
  if (end < start) return;
  if (start == 0 || end > source.total_residue())
    throw std::out_of_range("residues " + std::to_string(start) + ".." + std::to_string(end) +
                            " requested from a pose of " + std::to_string(source.total_residue()) + " residues");
  residues_.reserve(end - start + 1);
  for (std::size_t i = start; i <= end; ++i) append_residue(source.residue(i));
}

void Pose::missing_residue(std::size_t i) const {
  throw std::out_of_range("residue " + std::to_string(i) + " requested from a pose of " +
                          std::to_string(residues_.size()) + " residues");
}

std::string Pose::sequence() const {
  std::string letters;
  letters.reserve(residues_.size());
  for (const auto& residue : residues_) letters += residue.name1();
  return letters;
}

void Pose::append_residue(conformation::Residue residue, bool starts_new_chain) {
  std::size_t chain = 1;
  if (!residues_.empty()) {
    const auto& previous = residues_.back();
    const bool new_chain = starts_new_chain || residue.pdb_label().chain_id != previous.pdb_label().chain_id;
    chain = previous.chain() + (new_chain ? 1 : 0);
  }
  residue.set_position(residues_.size() + 1, chain);
  residues_.push_back(std::move(residue));
}

void Pose::dump_pdb(const std::string& file_name, const std::string&) const {
  std::string text;
  try {
    text = io::pdb::pdb_text(*this);
  } catch (const std::exception& error) {
    throw std::runtime_error(file_name + ": cannot write PDB file: " + error.what());
  }
  utility::io::write_file(file_name, text);
}

}  // namespace core::pose
