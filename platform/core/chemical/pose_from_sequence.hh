#pragma once

#include <string>

#include "core/chemical/ChemicalManager.hh"
#include "core/pose/Pose.hh"

namespace core::chemical {

// pose becomes one chain (id "A", residues numbered from 1) of the amino
// acids of sequence (one-letter codes, upper case), in extended conformation
// (phi -150, psi 150, omega 180) with the ideal backbone geometry of Engh and
// Huber (1991): N-CA 1.458, CA-C 1.525, C-N 1.329, C=O 1.231, CA-CB 1.530 Å;
// N-CA-C 111.2, CA-C-N 116.2, C-N-CA 121.7, CA-C=O 120.1, N-CA-CB 110.5,
// C-CA-CB 110.1 degrees; O in the peptide plane. Residues of the centroid set
// hold N, CA, C, O, CB (not glycine) and CEN: on the CA-CB direction at the
// residue's centroid distance (centroid_distance), on the CA for glycine.
// Termini add no atoms to centroid residues, so add_termini changes nothing.
// Raises std::invalid_argument naming the character and its position (from
// 1) when a letter is not an amino acid, and for the full-atom set, whose
// side chains are not built here.
void make_pose_from_sequence(pose::Pose& pose, const std::string& sequence, const ResidueTypeSet& residue_set,
                             bool add_termini = true);
void make_pose_from_sequence(pose::Pose& pose, const std::string& sequence, ResidueTypeSetCAP residue_set,
                             bool add_termini = true);

// Distance in Å from CA to CEN of an amino acid (one-letter code) in an ideal
// centroid residue: 0 for glycine.
double centroid_distance(char code);

}  // namespace core::chemical
