#pragma once

#include <iosfwd>

#include "front/CommandLine.hh"

// Subcommands that show the geometry the platform layer gives poses.
namespace tools {

// ss FILE...: one line per file, "path\tDSSP letters\tthree-state string".
void secondary_structure(const Command& command, std::ostream& out);

// torsions FILE: one line per residue, "position\tcode\tphi\tpsi\tomega",
// angles in degrees with 3 decimals.
void torsions(const Command& command, std::ostream& out);

}  // namespace tools
