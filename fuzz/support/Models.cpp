/*
 * Composes PDB text in memory, printing four fixed backbone atoms for each residue.
 */
#include "support/Models.hh"

#include <array>
#include <cstdio>

namespace fuzz {

std::string backbone_model(int residues, double shift) {
  struct BackboneAtom {
    const char* name;
    const char* element;
    double x, y, z;
  };
  // One residue of an extended chain, 3.8 A per residue along x.
  constexpr std::array<BackboneAtom, 4> atoms{{{" N  ", "N", -1.2, 0.4, 0.0},
                                               {" CA ", "C", 0.0, 0.0, 0.0},
                                               {" C  ", "C", 1.3, 0.5, 0.1},
                                               {" O  ", "O", 1.5, 1.7, 0.2}}};
  std::string text;
  int serial = 0;
  char line[96];
  for (int residue = 1; residue <= residues; ++residue) {
    for (const BackboneAtom& atom : atoms) {
      // The widths put each field in its PDB column, and the names carry their own padding.
      // Serials run on across residues: the CA of residue 2 gets serial 6 and x = 0.0 + 3.8 * 1 =
      // 3.800.
      std::snprintf(line, sizeof line, "ATOM  %5d %-4s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n",
                    ++serial, atom.name, residue, atom.x + 3.8 * (residue - 1), atom.y + shift, atom.z, atom.element);
      text += line;
    }
  }
  text += "TER\nEND\n";
  return text;
}

}  // namespace fuzz
