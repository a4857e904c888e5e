#pragma once

#include <span>
#include <vector>

// Superposition of centred CA coordinate sets (3 floats per atom, x, y, z)
// with the closed-form RMSD of fast_rmsd. Unlike the routines of rmsd.hh,
// these keep no process-wide storage: threads may call them at once.

// The RMSD after optimal superposition of moving onto reference, summed in
// the order of setup_rotation: the value fast_rmsd gives for the two sets.
double pair_rmsd(const float* reference, const float* moving, int nb_atoms);
// The same against a reference held in double precision.
double pair_rmsd(const double* reference, const float* moving, int nb_atoms);

// moving optimally rotated onto reference, written to rotated (3 * nb_atoms
// doubles).
void superpose_onto(const double* reference, const float* moving, int nb_atoms, double* rotated);
