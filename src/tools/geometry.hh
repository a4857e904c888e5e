#pragma once

#include <iosfwd>
#include <span>
#include <string>

// Subcommands that show the geometry the platform layer gives poses.
namespace tools {

// ss FILE...: one line per file, "path\tDSSP letters\tthree-state string".
bool secondary_structure(std::span<const std::string> files, std::ostream& out);

// torsions FILE: one line per residue, "position\tcode\tphi\tpsi\tomega",
// angles in degrees with 3 decimals.
bool torsions(std::span<const std::string> files, std::ostream& out);

}  // namespace tools
