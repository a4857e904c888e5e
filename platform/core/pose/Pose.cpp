/*
 * Builds poses residue by residue, measures and sets their backbone torsions, and writes them as
 * PDB files. Setting a torsion first looks for its four atoms with torsion_atoms: when they exist,
 * rotate_downstream moves the atoms beyond the bond, otherwise the angle is only remembered in
 * held_torsions_, where torsion finds it again. The chain numbers given by append_residue decide
 * how far a torsion reaches, since no torsion spans two chains and no rotation goes past the end
 * of its chain.
 */
#include "core/pose/Pose.hh"

#include <algorithm>
#include <stdexcept>

#include "core/io/pdb/pdb_writer.hh"
#include "core/scoring/dssp/Dssp.hh"
#include "numeric/geometry.hh"
#include "utility/io/write_file.hh"

namespace core::pose {

namespace {

// Hydrogens bonded to the backbone N, which stay with it when phi turns.
bool is_amide_hydrogen(const std::string& name) {
  return name == "H" || name == "HN" || name == "H1" || name == "H2" || name == "H3" || name == "HT1" ||
         name == "HT2" || name == "HT3";
}

// Atoms bonded to the carbonyl C, which turn with psi.
bool is_carbonyl_oxygen(const std::string& name) {
  return name == "O" || name == "OXT" || name == "OT1" || name == "OT2";
}

// Writes the text that text() makes to the file, naming the file when the
// text cannot be made or written.
template <class Text>
void write_pdb_file(const std::string& file_name, Text text) {
  std::string content;
  try {
    // The whole text is made before write_file is called, so a pose that cannot be written as PDB
    // leaves an existing file alone.
    content = text();
  } catch (const std::exception& error) {
    throw std::runtime_error(file_name + ": cannot write PDB file: " + error.what());
  }
  utility::io::write_file(file_name, content);
}

}  // namespace

// An end before start gives an empty pose, even where both lie outside source. Residues are
// numbered afresh from 1 by append_residue, and torsions held by source are not taken over.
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

std::string Pose::secstruct() const {
  std::string letters;
  letters.reserve(residues_.size());
  for (const auto& residue : residues_) letters += scoring::dssp::three_state(residue.dssp_letter());
  return letters;
}

char Pose::secstruct(std::size_t i) const { return scoring::dssp::three_state(residue(i).dssp_letter()); }

// The atoms come in chain order, so the torsion turns about the bond from the second to the third.
// The result is empty when a neighbour is missing, belongs to another chain or lacks a named atom.
std::optional<std::array<numeric::xyzVector, 4>> Pose::torsion_atoms(std::size_t i, Torsion torsion) const {
  struct Named {
    std::size_t residue;
    const char* atom;
  };
  std::array<Named, 4> named{};
  switch (torsion) {
    case Torsion::phi:
      // With i unsigned, i - 1 would be residue 0, which the upper bound checked below does not
      // catch.
      if (i == 1) return std::nullopt;
      named = {{{i - 1, "C"}, {i, "N"}, {i, "CA"}, {i, "C"}}};
      break;
    case Torsion::psi:
      named = {{{i, "N"}, {i, "CA"}, {i, "C"}, {i + 1, "N"}}};
      break;
    case Torsion::omega:
      named = {{{i, "CA"}, {i, "C"}, {i + 1, "N"}, {i + 1, "CA"}}};
      break;
  }
  const std::size_t last = named.back().residue;
  // The bound comes first, so that residue(last) is asked only for a residue that exists: psi of
  // residue 10 in a pose of 10 needs residue 11 and ends here.
  if (last > total_residue() || residue(named.front().residue).chain() != residue(last).chain()) return std::nullopt;
  std::array<numeric::xyzVector, 4> atoms;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& r = residue(named[k].residue);
    const std::size_t j = r.atom_index(named[k].atom);
    if (j == 0) return std::nullopt;
    atoms[k] = r.xyz(j);
  }
  return atoms;
}

double Pose::torsion(std::size_t i, Torsion torsion) const {
  residue(i);
  if (const auto atoms = torsion_atoms(i, torsion))
    return numeric::dihedral_degrees((*atoms)[0], (*atoms)[1], (*atoms)[2], (*atoms)[3]);
  // A held angle counts only while the atoms cannot give one. Phi of residue 1 reads 0.0 until it
  // is set, then returns the value set.
  const auto held = std::find_if(held_torsions_.begin(), held_torsions_.end(),
                                 [&](const HeldTorsion& h) { return h.residue == i && h.torsion == torsion; });
  return held == held_torsions_.end() ? 0.0 : held->degrees;
}

void Pose::set_torsion(std::size_t i, Torsion torsion, double degrees) {
  residue(i);
  if (const auto atoms = torsion_atoms(i, torsion)) {
    rotate_downstream(i, torsion, *atoms, degrees);
    return;
  }
  const auto held = std::find_if(held_torsions_.begin(), held_torsions_.end(),
                                 [&](const HeldTorsion& h) { return h.residue == i && h.torsion == torsion; });
  if (held == held_torsions_.end())
    held_torsions_.push_back({i, torsion, degrees});
  else
    held->degrees = degrees;
}

void Pose::rotate_downstream(std::size_t i, Torsion torsion, const std::array<numeric::xyzVector, 4>& atoms,
                             double degrees) {
  const double current = numeric::dihedral_degrees(atoms[0], atoms[1], atoms[2], atoms[3]);
  // Turns by the difference, about the middle bond: from -60 to -45 degrees is a turn of 15.
  const numeric::AxisRotation turn(atoms[2], atoms[2] - atoms[1], degrees - current);

  // The whole pose moves into a store of its own, so that poses sharing the
  // old atoms keep them and the secondary structure is assigned anew.
  std::size_t chain_end = i;
  while (chain_end < total_residue() && residue(chain_end + 1).chain() == residue(i).chain()) ++chain_end;
  std::vector<std::vector<conformation::Atom>> atoms_of(total_residue());
  std::vector<bool> chain_starts(total_residue());
  for (std::size_t k = 1; k <= total_residue(); ++k) {
    const auto atoms = residue(k).atoms();
    atoms_of[k - 1].assign(atoms.begin(), atoms.end());
    chain_starts[k - 1] = k == 1 || residue(k).chain() != residue(k - 1).chain();
    // Residues before i and in other chains are copied unturned, because the new store holds the
    // whole pose.
    if (k < i || k > chain_end) continue;
    for (auto& atom : atoms_of[k - 1]) {
      const std::string& name = atom.name();
      bool moves = true;
      if (k == i) {
        switch (torsion) {
          case Torsion::phi:
            // N and CA lie on the axis and the amide hydrogens before it; the side chain and the
            // carbonyl group turn.
            moves = name != "N" && name != "CA" && !is_amide_hydrogen(name);
            break;
          case Torsion::psi:
            // The axis is CA-C, so in residue i only the oxygens on C lie beyond it; the side
            // chain stays.
            moves = is_carbonyl_oxygen(name);
            break;
          case Torsion::omega:
            // The axis is the bond from C to the next N, and all of residue i lies on the near
            // side or on it.
            moves = false;
            break;
        }
      } else if (k == i + 1 && torsion == Torsion::omega) {
        moves = name != "N";
      }
      if (moves) atom.xyz(turn(atom.xyz()));
    }
  }
  const auto store = conformation::shared_atom_store(std::move(atoms_of), sequence(), std::move(chain_starts));
  for (std::size_t k = 0; k < residues_.size(); ++k) residues_[k] = residues_[k].with_atoms(store[k]);
}

// Overwrites the position and chain number the residue came with. Chain ids are compared only with
// the residue before, so ids A, A, B, A give chains 1, 1, 2, 3; starts_new_chain splits a chain
// whose id stays the same.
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
  write_pdb_file(file_name, [this] { return io::pdb::pdb_text(*this); });
}

// When last is before first, the file holds just the END record.
void Pose::dump_pdb(const std::string& file_name, std::size_t first, std::size_t last) const {
  write_pdb_file(file_name, [this, first, last] { return io::pdb::pdb_text(*this, first, last); });
}

}  // namespace core::pose
