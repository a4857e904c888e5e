#pragma once

// RMSD after optimal superposition by the eigenvalues of the 3x3 correlation
// matrix. The first set is the reference, the second the moving one; both are
// three rows (x, y, z) of n doubles (see MatInit), centred by the caller.
// The routines share process-wide work matrices: no two calls may overlap.

// R[i][j] = sum over atoms of moving_i * reference_j; E0 = half the summed
// squared lengths of all atoms of both sets.
void setup_rotation(double** reference, double** moving, int n, double R[3][3], double* E0);

// RMSD from the closed-form eigenvalues of R^T R; no rotation is built.
void fast_rmsd(double** reference, double** moving, int n, double* rmsd);

// The arithmetic of fast_rmsd after the correlation matrix R and E0 of
// setup_rotation, with its work storage passed in: handedness receives the
// cross product of rows 1 and 2 of R. Touches no process-wide storage, so
// threads may call it at the same time.
double rmsd_from_correlation(const double R[3][3], double E0, int n, double handedness[3]);

// RMSD and the moving set rotated onto the reference, written as 3n floats
// (x, y, z per atom). With n = 0 the RMSD is the sentinel 10000 and rotated is
// left untouched.
void RMSDAndReplace(double** reference, double** moving, int n, double* rmsd, float* rotated);

// Optimal proper rotation U of a correlation matrix and the residual
// E0 - (sum of the singular values, the last one signed by handedness).
int calculate_rotation_matrix(double R[3][3], double U[3][3], double E0, double* residual);

void calculate_rotation_rmsd(double** reference, double** moving, int n, double U[3][3], double* rmsd);

// Eigen-decomposition of a symmetric matrix (its upper triangle is destroyed):
// eigenvectors as rows, in decreasing eigenvalue order.
int diagonalize_symmetric(double a[3][3], double eigenvectors[3][3], double eigenvalues[3]);

// Cyclic Jacobi method for a symmetric 3x3 matrix: eigenvalues in d,
// eigenvectors as the columns of v, rotations applied in n_rot. Ends the process
// with exit status 1 when 50 sweeps do not converge.
int jacobi3(double a[3][3], double d[3], double v[3][3], int* n_rot);

double dot(double* a, double* b);
void normalize(double* a);
