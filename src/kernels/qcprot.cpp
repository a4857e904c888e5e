/*
 * Computes the least root-mean-square deviation between two sets of n points over all rotations,
 * without building the rotation. One pass reduces the coordinates to nine correlation sums and E0,
 * half the summed squared lengths; Newton's method then finds the largest root of a quartic made
 * from those sums, and its distance from E0 gives the result. Nothing here centres the
 * coordinates, so callers must do so if translation is to be ignored. The first set's squared
 * length stays in G1 between calls, which ties calls that skip recomputing it to an earlier one.
 * The matrix helpers supply the row-pointer layout, with rows 0 to 2 holding x, y and z.
 */
#include "kernels/qcprot.hh"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Self inner product of the first set of the last call that recomputed it.
double G1 = 0.0;

constexpr int max_newton_steps = 50;
constexpr double newton_precision = 1e-9;

}  // namespace

// With recompute_first false, G1 is reused as it stands, so the last recomputing call must have
// had the same first set and n.
double InnerProduct(double* A, double** first, double** second, int n, bool recompute_first) {
  for (int k = 0; k < 9; ++k) A[k] = 0.0;
  if (recompute_first) G1 = 0.0;
  double G2 = 0.0;
  const double* x1 = first[0];
  const double* y1 = first[1];
  const double* z1 = first[2];
  const double* x2 = second[0];
  const double* y2 = second[1];
  const double* z2 = second[2];
  for (int k = 0; k < n; ++k) {
    if (recompute_first) G1 += x1[k] * x1[k] + y1[k] * y1[k] + z1[k] * z1[k];
    G2 += x2[k] * x2[k] + y2[k] * y2[k] + z2[k] * z2[k];
    A[0] += x1[k] * x2[k];
    A[1] += x1[k] * y2[k];
    A[2] += x1[k] * z2[k];
    A[3] += y1[k] * x2[k];
    A[4] += y1[k] * y2[k];
    A[5] += y1[k] * z2[k];
    A[6] += z1[k] * x2[k];
    A[7] += z1[k] * y2[k];
    A[8] += z1[k] * z2[k];
  }
  return (G2 + G1) * 0.5;
}

double FastCalcRMSD(double* A, double E0, int n, unsigned long first_index, unsigned long second_index) {
  const double Sxx = A[0], Sxy = A[1], Sxz = A[2];
  const double Syx = A[3], Syy = A[4], Syz = A[5];
  const double Szx = A[6], Szy = A[7], Szz = A[8];

  const double Sxx2 = Sxx * Sxx, Syy2 = Syy * Syy, Szz2 = Szz * Szz;
  const double Sxy2 = Sxy * Sxy, Syz2 = Syz * Syz, Sxz2 = Sxz * Sxz;
  const double Syx2 = Syx * Syx, Szy2 = Szy * Szy, Szx2 = Szx * Szx;

  // Coefficients of the quartic x^4 + C2 x^2 + C1 x + C0: C2 is minus twice the sum of the squared
  // entries, C1 is -8 times the determinant.
  const double C2 = -2.0 * (Sxx2 + Syy2 + Szz2 + Sxy2 + Syx2 + Sxz2 + Szx2 + Syz2 + Szy2);
  const double C1 =
      8.0 * (Sxx * Syz * Szy + Syy * Szx * Sxz + Szz * Sxy * Syx - Sxx * Syy * Szz - Syz * Szx * Sxy - Szy * Syx * Sxz);

  const double D = Sxy2 + Sxz2 - Syx2 - Szx2;
  const double E = Syy2 + Szz2 - Sxx2 + Syz2 + Szy2;
  const double F = 2.0 * (Syz * Szy - Syy * Szz);
  const double C0 = D * D + (E + F) * (E - F) +
                    (-(Sxz + Szx) * (Syz - Szy) + (Sxy - Syx) * (Sxx - Syy - Szz)) *
                        (-(Sxz - Szx) * (Syz + Szy) + (Sxy - Syx) * (Sxx - Syy + Szz)) +
                    (-(Sxz + Szx) * (Syz + Szy) - (Sxy + Syx) * (Sxx + Syy - Szz)) *
                        (-(Sxz - Szx) * (Syz - Szy) - (Sxy + Syx) * (Sxx + Syy + Szz)) +
                    ((Sxy + Syx) * (Syz + Szy) + (Sxz + Szx) * (Sxx - Syy + Szz)) *
                        (-(Sxy - Syx) * (Syz - Szy) + (Sxz + Szx) * (Sxx + Syy + Szz)) +
                    ((Sxy + Syx) * (Syz - Szy) + (Sxz - Szx) * (Sxx - Syy - Szz)) *
                        (-(Sxy - Syx) * (Syz + Szy) + (Sxz - Szx) * (Sxx + Syy - Szz));

  // E0 is an upper bound of the largest root, so Newton descends to that root and not to a smaller
  // one.
  double lambda = E0;
  bool converged = false;
  for (int step = 0; step < max_newton_steps && !converged; ++step) {
    const double previous = lambda;
    const double q = lambda * lambda;
    const double b = (q + C2) * lambda;
    const double a = b + C1;
    // The quartic over its derivative: 2 q lambda + b + a expands to 4 lambda^3 + 2 C2 lambda +
    // C1.
    const double delta = (a * lambda + C0) / (2.0 * q * lambda + b + a);
    lambda = previous - delta;
    // The tolerance is relative: near lambda = 1000 a step must fall below 1e-6. A NaN fails the
    // comparison, so it uses up the steps and ends the process below.
    converged = std::fabs(newton_precision * lambda) > std::fabs(lambda - previous);
  }
  if (!converged) {
    std::fprintf(stderr, "%s:%d:%s: did not converge for %ld %ld\n", "src/qcprot", __LINE__, "FastCalcRMSD",
                 static_cast<long>(first_index), static_cast<long>(second_index));
    std::exit(1);
  }

  const double deviation = E0 - lambda;
  // Rounding can leave lambda just above E0, which would give the square root a negative argument.
  if (deviation < 0.0) return 0.0;
  // For example, E0 = 10, lambda = 8 and n = 4 give sqrt(2 * 2 / 4) = 1.
  return std::sqrt(2.0 * deviation / static_cast<double>(n));
}

double rmsd_without_rotation_matrix(double** first, double** second, int n, bool recompute_first,
                                    unsigned long first_index, unsigned long second_index) {
  double A[9];
  const double E0 = InnerProduct(A, first, second, n, recompute_first);
  return FastCalcRMSD(A, E0, n, first_index, second_index);
}

double** MatInit(int rows, int cols) {
  // The element count is taken in size_t so that large sets cannot overflow it.
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // All elements share one zeroed block, so row 0 is also the pointer to free.
  auto* block = static_cast<double*>(std::calloc(count, sizeof(double)));
  if (block == nullptr) {
    std::perror("\n ERROR");
    std::printf("\n ERROR: Failure to allocate matrix space in MatInit(): (%d x %d)\n", rows, cols);
    std::exit(1);
  }
  auto** matrix = static_cast<double**>(std::malloc(static_cast<size_t>(rows) * sizeof(double*)));
  if (matrix == nullptr) {
    std::perror("\n ERROR");
    std::printf("\n ERROR: Failure to allocate room for row pointers in MatInit(): (%d)\n", rows);
    std::exit(1);
  }
  // With 100 columns, row 2 starts at element 200.
  for (int r = 0; r < rows; ++r) matrix[r] = block + static_cast<size_t>(r) * static_cast<size_t>(cols);
  return matrix;
}

// Row 0 must still point to the start of the block; the caller's pointer is nulled, so a repeated
// call returns at once.
void MatDestroy(double*** matrix) {
  if (*matrix == nullptr) return;
  if ((*matrix)[0] != nullptr) {
    std::free((*matrix)[0]);
    (*matrix)[0] = nullptr;
  }
  std::free(*matrix);
  *matrix = nullptr;
}
