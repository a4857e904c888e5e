#pragma once

// The vector kernel of WithinRadius, written once in vectors of the
// compiler's vector extension and compiled for each instruction set by its
// own unit (WithinRadiusPortable.cpp, WithinRadiusAvx2.cpp,
// WithinRadiusAvx512.cpp). One row structure j, the moving set, is measured
// against 8 or 16 reference structures i (one or two blocks) at a time.
//
// What is bounded. fast_rmsd of pair {i, j} is sqrt(|2 res / n|) with the
// residual res = E0 - (s1 + s2 + w s3), s1 >= s2 >= s3 the singular values of
// the correlation matrix R (R[a][b] = sum over atoms of moving_a * reference_b)
// and w the sign of det R. The signed sum l(R) = s1 + s2 + w s3 is the largest
// eigenvalue of the symmetric 4 x 4 key matrix K(R), whose characteristic
// polynomial is P(x) = x^4 + c2 x^2 + c1 x + c0 with c2 = -2 |R|_F^2,
// c1 = -8 det R, c0 = det K. The kernel bounds fast_rmsd's residual of each
// pair from below and above; a pair is decided only where both bounds lie on
// one side of the radius (WithinRadius.cpp), all others get the exact value.
//
// 1. Float sums. The nine sums are formed in single precision, S = R + dS with
//    |dS[a][b]| <= g sum_k |m_a,k r_b,k|, g = (n + 1) u_f / (1 - (n + 1) u_f),
//    u_f = 2^-24, for recursive summation with or without fused multiply-add.
//    Hence |dS|_F <= g sum_k |m_k| |r_k| <= g E0, the nuclear norm
//    |dS|_* <= sqrt(3) g E0, and since l(R) = max over rotations U of
//    trace(U^T R), which changes by at most the nuclear norm of a change of R,
//    |l(S) - l(R)| <= sqrt(3) g E0.
// 2. Double arithmetic of fast_rmsd's sums and of E0 here (from each
//    structure's squared norm, in double): at most (16 n + 32) u_d E0,
//    u_d = 2^-53.
// 3. fast_rmsd's closed form. Its eigenvalues of R^T R come from the cubic's
//    coefficients, whose rounding is of relative order u_d. To first order a
//    root moves by u_d s1^4 / (gap to the other roots) and a double root by
//    sqrt(u_d) s1^2; the square roots then move by at most sqrt(u_d) s1^2 / s2
//    in each case that matters (the smallest root near zero for planar
//    windows: its square root moves by the square root of its shift; two
//    equal roots away from zero: shift over twice the singular value), and
//    the sign w can only be wrong where s3 <= u_d s1^2 / s2. With
//    s1^2 <= F = |S|_F^2 and s2^2 >= C / (3 s1^2), C = |cof S|_F^2 (the
//    squared products of pairs of singular values), s1^2 / s2 <=
//    F sqrt(3 F / C). The bound allows 64 times that: 64 sqrt(u_d) F
//    sqrt(3 F / C). Near-collinear windows (C near zero) get bounds too wide
//    to decide and so the exact value, as planned for any case this estimate
//    may not cover; the test of all pairs of the real ensembles and of planar,
//    collinear and near-degenerate windows checks fast_rmsd against the bounds.
// 4. l(S) itself, in double. From the sums alone (no eigenvalue step):
//    l <= s1 + s2 + s3 and (s1 + s2 + s3)^2 = F + 2 (s1 s2 + s1 s3 + s2 s3)
//    <= F + 2 sqrt(3 C) (Cauchy-Schwarz), and l >= s1 >= sqrt(F / 3). Most
//    pairs far from the radius are decided here. The rest go through Newton
//    steps on P from that upper bound, each one checked: at a point x > 0
//    where P, P', P'' = 12 x^2 - 4 F and P''' = 24 x are all certainly
//    positive (P and P' by more than their rounding bounds e_P, e_P' below),
//    no root lies above x (Budan-Fourier: no sign changes), so l <= x; and as
//    all four roots lie below x, P / P' = 1 / sum 1 / (x - root) >= (x - l) / 4,
//    so l >= x - 4 (P + e_P) / (P' - e_P'). Where P(x) < -e_P instead, a root
//    lies above x, so l > x. Newton from above is monotone on this convex
//    stretch of P; the bracket shrinks as the steps converge. Rounding of P:
//    the coefficients have |c2| = 2 F, |c1| <= 8 F^1.5 (the permanent of |S|
//    bounds det S), |c0| <= 81 F^2 (each row of K sums at most sum |S| <=
//    3 sqrt(F) in absolute value), with errors 20 u_d F, 40 u_d F^1.5 and
//    1000 u_d F^2; Horner's rule adds 8 u_d (x^4 + 2 F x^2 + 8 F^1.5 x +
//    81 F^2). Hence e_P <= 8 u_d (x^4 + 5 F x^2 + 14 F^1.5 x + 213 F^2) and
//    e_P' <= 8 u_d (3 x^3 + 8 F x + 11 F^1.5). The bounds of l are widened by
//    a further 1e-12 to 1e-13 of their size for the rounding of the bound
//    arithmetic itself.
// fast_rmsd's residual then lies in [E0 - upper - margin, E0 - lower + margin]
// with margin = (sqrt(3) g + (16 n + 32) u_d) E0 + 64 sqrt(u_d) F sqrt(3 F / C).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/WithinRadiusBlocks.hh"

namespace within_radius {

template <int lanes>
struct Vectors;

template <>
struct Vectors<8> {
  typedef float Floats __attribute__((vector_size(32)));
  typedef double Doubles __attribute__((vector_size(64)));
  typedef std::int64_t Mask __attribute__((vector_size(64)));
};

template <>
struct Vectors<16> {
  typedef float Floats __attribute__((vector_size(64)));
  typedef double Doubles __attribute__((vector_size(128)));
  typedef std::int64_t Mask __attribute__((vector_size(128)));
};

// Refinement steps at most; pairs whose bounds still straddle a limit after
// them are left to the exact value.
inline constexpr int newton_steps = 8;

template <int lanes>
struct Kernel {
  using Floats = typename Vectors<lanes>::Floats;
  using Doubles = typename Vectors<lanes>::Doubles;
  using Mask = typename Vectors<lanes>::Mask;
  static constexpr std::size_t blocks_per_step = lanes / block;

  // Lower and upper bounds of fast_rmsd's residual, per lane.
  struct Bounds {
    Doubles low;
    Doubles high;
  };

  static Doubles root(Doubles v) {
    Doubles r;
    for (int l = 0; l < lanes; ++l) r[l] = __builtin_sqrt(v[l]);
    return r;
  }
  static Doubles min(Doubles a, Doubles b) { return a < b ? a : b; }
  static Doubles max(Doubles a, Doubles b) { return a > b ? a : b; }

  // The reference coordinates of one axis of one atom in the lanes of the
  // blocks from first on.
  static Floats load(const float* first, std::size_t block_stride) {
    Floats v;
    for (std::size_t b = 0; b < blocks_per_step; ++b)
      std::memcpy(reinterpret_cast<char*>(&v) + b * block * sizeof(float), first + b * block_stride,
                  block * sizeof(float));
    return v;
  }

  // S[a][b] = sum over atoms of row_a * reference_b, a and b the axes, in
  // single precision; row holds the moving structure, x, y, z per atom.
  static void correlation_sums(const Layout& layout, std::size_t first_block, const float* row, Doubles sums[9]) {
    const std::size_t block_stride = 3 * block * layout.nb_atoms;
    const float* atom = layout.blocks + first_block * block_stride;
    Floats s[9] = {};
    for (std::size_t k = 0; k < layout.nb_atoms; ++k, atom += 3 * block) {
      const Floats rx = load(atom, block_stride);
      const Floats ry = load(atom + block, block_stride);
      const Floats rz = load(atom + 2 * block, block_stride);
      const float mx = row[3 * k], my = row[3 * k + 1], mz = row[3 * k + 2];
      s[0] += mx * rx;
      s[1] += mx * ry;
      s[2] += mx * rz;
      s[3] += my * rx;
      s[4] += my * ry;
      s[5] += my * rz;
      s[6] += mz * rx;
      s[7] += mz * ry;
      s[8] += mz * rz;
    }
    for (int a = 0; a < 9; ++a) sums[a] = __builtin_convertvector(s[a], Doubles);
  }

  // The bounds of the residual for sums S and E0 (see the head of this file),
  // refined until done(bounds) or the steps run out.
  template <class Done>
  static Bounds residual_bounds(const Doubles s[9], Doubles e0, double e0_share, Done done) {
    constexpr double u = std::numeric_limits<double>::epsilon() / 2;
    const double closed_form_share = 64.0 * __builtin_sqrt(3.0 * u);
    const Doubles f = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3] + s[4] * s[4] + s[5] * s[5] + s[6] * s[6] +
                      s[7] * s[7] + s[8] * s[8];
    const Doubles c00 = s[4] * s[8] - s[5] * s[7], c01 = s[5] * s[6] - s[3] * s[8], c02 = s[3] * s[7] - s[4] * s[6];
    const Doubles c10 = s[2] * s[7] - s[1] * s[8], c11 = s[0] * s[8] - s[2] * s[6], c12 = s[1] * s[6] - s[0] * s[7];
    const Doubles c20 = s[1] * s[5] - s[2] * s[4], c21 = s[2] * s[3] - s[0] * s[5], c22 = s[0] * s[4] - s[1] * s[3];
    const Doubles c =
        c00 * c00 + c01 * c01 + c02 * c02 + c10 * c10 + c11 * c11 + c12 * c12 + c20 * c20 + c21 * c21 + c22 * c22;
    const Doubles root_f = root(f);
    const Doubles f15 = f * root_f;
    const Doubles margin = e0 * e0_share + closed_form_share * f15 / root(c);

    Doubles upper = root(f + 2.0 * root(3.0 * c + 1e-14 * f * f)) * (1.0 + 1e-12);
    Doubles lower = root(f * (1.0 / 3.0)) * (1.0 - 1e-12);
    Bounds bounds{e0 - upper - margin, e0 - lower + margin};
    if (done(bounds)) return bounds;

    // The key matrix K and its characteristic polynomial.
    const Doubles k00 = s[0] + s[4] + s[8], k01 = s[5] - s[7], k02 = s[6] - s[2], k03 = s[1] - s[3];
    const Doubles k11 = s[0] - s[4] - s[8], k12 = s[1] + s[3], k13 = s[6] + s[2];
    const Doubles k22 = s[4] - s[0] - s[8], k23 = s[5] + s[7];
    const Doubles k33 = s[8] - s[0] - s[4];
    // det K by the 2 x 2 minors of rows 0, 1 and of rows 2, 3.
    const Doubles a01 = k00 * k11 - k01 * k01, a02 = k00 * k12 - k02 * k01, a03 = k00 * k13 - k03 * k01;
    const Doubles a12 = k01 * k12 - k02 * k11, a13 = k01 * k13 - k03 * k11, a23 = k02 * k13 - k03 * k12;
    const Doubles b01 = k02 * k13 - k12 * k03, b02 = k02 * k23 - k22 * k03, b03 = k02 * k33 - k23 * k03;
    const Doubles b12 = k12 * k23 - k22 * k13, b13 = k12 * k33 - k23 * k13, b23 = k22 * k33 - k23 * k23;
    const Doubles c0 = a01 * b23 - a02 * b13 + a03 * b12 + a12 * b03 - a13 * b02 + a23 * b01;
    const Doubles c1 = -8.0 * (s[0] * c00 + s[1] * c01 + s[2] * c02);
    const Doubles c2 = -2.0 * f;
    constexpr double error_unit = 8.0 * u;
    const Doubles ep_constant = error_unit * 213.0 * f * f;
    const Doubles ep_linear = error_unit * 14.0 * f15;
    const Doubles ep_square = error_unit * 5.0 * f;
    const Doubles edp_constant = error_unit * 11.0 * f15;
    const Doubles edp_linear = error_unit * 8.0 * f;
    const Doubles curvature_floor = f * (1.0 + 1e-12);

    Doubles x = upper;
    for (int step = 0; step < newton_steps; ++step) {
      const Doubles x2 = x * x;
      const Doubles p = ((x2 + c2) * x + c1) * x + c0;
      const Doubles dp = (4.0 * x2 + 2.0 * c2) * x + c1;
      const Doubles ep = error_unit * x2 * x2 + ep_square * x2 + ep_linear * x + ep_constant;
      const Doubles edp = (3.0 * error_unit) * x2 * x + edp_linear * x + edp_constant;
      const Mask above = (x > 0.0) & (3.0 * x2 > curvature_floor) & (p > ep) & (dp > edp);
      const Mask below = p < -ep;
      const Doubles from_above = x - 4.0 * (p + ep) / (dp - edp) - 1e-13 * x;
      upper = above ? min(upper, x) : upper;
      lower = above ? max(lower, from_above) : lower;
      lower = below ? max(lower, x - 1e-13 * x) : lower;
      x = above ? x - p / dp : x;
      bounds = Bounds{e0 - upper - margin, e0 - lower + margin};
      if (done(bounds)) break;
    }
    return bounds;
  }

  // Share of E0 in the margin: the float sums and the double arithmetic.
  static double e0_share(std::size_t nb_atoms) {
    const double n = static_cast<double>(nb_atoms);
    const double u_f = std::numeric_limits<float>::epsilon() / 2;
    const double u_d = std::numeric_limits<double>::epsilon() / 2;
    const double g = (n + 1.0) * u_f / (1.0 - (n + 1.0) * u_f);
    return __builtin_sqrt(3.0) * g * (1.0 + 1e-12) + (16.0 * n + 32.0) * u_d;
  }

  // Walks the steps of row j: body(first structure, bounds) after forming
  // each step's sums.
  template <class Done, class Body>
  static void walk_row(const Layout& layout, std::size_t j, Done done, Body body) {
    const std::size_t nb_atoms = layout.nb_atoms;
    std::vector<float> row(3 * nb_atoms);
    const float* own_block = layout.blocks + j / block * 3 * block * nb_atoms + j % block;
    for (std::size_t c = 0; c < 3 * nb_atoms; ++c) row[c] = own_block[c * block];
    const double share = e0_share(nb_atoms);
    const double own_norm = layout.squared_norms[j];
    for (std::size_t first = 0; first < j; first += lanes) {
      Doubles sums[9];
      correlation_sums(layout, first / block, row.data(), sums);
      Doubles norms;
      std::memcpy(&norms, layout.squared_norms + first, sizeof norms);
      const Doubles e0 = (norms + own_norm) * 0.5;
      body(first, residual_bounds(sums, e0, share, [&](const Bounds& bounds) { return done(first, bounds); }));
    }
  }

  static void decide_row(const Layout& layout, const Limits& limits, std::size_t j, std::uint8_t* verdicts) {
    const auto inside = [&](const Bounds& bounds) {
      return (bounds.high < limits.inside) & (bounds.low > -limits.inside);
    };
    const auto outside = [&](const Bounds& bounds) { return bounds.low > limits.outside; };
    const auto done = [&](std::size_t first, const Bounds& bounds) {
      const Mask decided = inside(bounds) | outside(bounds);
      for (int l = 0; l < lanes && first + l < j; ++l)
        if (!decided[l]) return false;
      return true;
    };
    walk_row(layout, j, done, [&](std::size_t first, const Bounds& bounds) {
      const Mask in = inside(bounds), out = outside(bounds);
      for (int l = 0; l < lanes && first + l < j; ++l)
        verdicts[first + l] = in[l] ? Verdict::inside : out[l] ? Verdict::outside : Verdict::undecided;
    });
  }

  static void bound_row(const Layout& layout, std::size_t j, double* low, double* high) {
    walk_row(
        layout, j, [](std::size_t, const Bounds&) { return false; },
        [&](std::size_t first, const Bounds& bounds) {
          for (int l = 0; l < lanes && first + l < j; ++l) {
            low[first + l] = bounds.low[l];
            high[first + l] = bounds.high[l];
          }
        });
  }
};

}  // namespace within_radius
