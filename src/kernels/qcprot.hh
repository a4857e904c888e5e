#pragma once

// RMSD after optimal superposition by the quaternion characteristic
// polynomial (QCP): Newton iteration for the largest eigenvalue of the 4x4 key
// matrix, no rotation matrix built. Coordinate sets are three rows (x, y, z) of
// n doubles, made by MatInit(3, n) and centred at the origin by the caller.
//
// The first set's self inner product is kept process-wide between calls: pass
// recompute_first = false only when the first set is the one of the last call
// that recomputed it.

// Fills A with the nine inner products first_a . second_b (row-major, a and b
// over x, y, z) and returns E0, half the summed squared lengths of both sets.
double InnerProduct(double* A, double** first, double** second, int n, bool recompute_first);

// RMSD from the inner products and E0. The indices name the pair in the
// caller's list for the report when the iteration does not converge, which
// ends the process with exit status 1.
double FastCalcRMSD(double* A, double E0, int n, unsigned long first_index, unsigned long second_index);

double rmsd_without_rotation_matrix(double** first, double** second, int n, bool recompute_first,
                                    unsigned long first_index, unsigned long second_index);

// A zero-filled rows x cols matrix in one block, reached through row pointers.
// Release it with MatDestroy.
double** MatInit(int rows, int cols);

// Frees a matrix of MatInit and nulls the caller's pointer; a null pointer is
// left alone, so calling it twice is harmless.
void MatDestroy(double*** matrix);
