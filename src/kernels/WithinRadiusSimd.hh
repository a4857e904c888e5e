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
// Each unit that includes this file compiles its own copy for its own
// instruction set: internal linkage keeps the copies apart.
namespace {

template <int lanes>
struct FloatLanes;
template <>
struct FloatLanes<2> {
  typedef float type __attribute__((vector_size(8)));
};
template <>
struct FloatLanes<4> {
  typedef float type __attribute__((vector_size(16)));
};
template <>
struct FloatLanes<8> {
  typedef float type __attribute__((vector_size(32)));
};
template <>
struct FloatLanes<16> {
  typedef float type __attribute__((vector_size(64)));
};

template <int lanes>
struct DoubleLanes;
template <>
struct DoubleLanes<2> {
  typedef double type __attribute__((vector_size(16)));
  typedef std::int64_t mask __attribute__((vector_size(16)));
};
template <>
struct DoubleLanes<4> {
  typedef double type __attribute__((vector_size(32)));
  typedef std::int64_t mask __attribute__((vector_size(32)));
};
template <>
struct DoubleLanes<8> {
  typedef double type __attribute__((vector_size(64)));
  typedef std::int64_t mask __attribute__((vector_size(64)));
};

// Refinement steps at most; pairs whose bounds still straddle a limit after
// them are left to the exact value.
inline constexpr int newton_steps = 8;

// lanes pairs per step of the sums, chunk pairs per step of the bounds.
template <int lanes, int chunk>
struct Kernel {
  using Floats = typename FloatLanes<lanes>::type;
  using Doubles = typename DoubleLanes<chunk>::type;
  using Mask = typename DoubleLanes<chunk>::mask;
  // A step of the sums covers part of a block or whole blocks.
  static constexpr std::size_t blocks_per_step = lanes < block ? 1 : lanes / block;
  static constexpr std::size_t lanes_per_block = lanes < block ? lanes : block;

  // Lower and upper bounds of fast_rmsd's residual, per lane.
  struct Bounds {
    Doubles low;
    Doubles high;
  };

  static Doubles root(Doubles v) {
    Doubles r;
    for (int l = 0; l < chunk; ++l) r[l] = __builtin_sqrt(v[l]);
    return r;
  }
  static Doubles min(Doubles a, Doubles b) { return a < b ? a : b; }
  static Doubles max(Doubles a, Doubles b) { return a > b ? a : b; }

  // The reference coordinates of one axis of one atom in the lanes of a
  // step, from first on.
  static Floats load(const float* first, std::size_t block_stride) {
    Floats v;
    for (std::size_t b = 0; b < blocks_per_step; ++b)
      std::memcpy(reinterpret_cast<char*>(&v) + b * lanes_per_block * sizeof(float), first + b * block_stride,
                  lanes_per_block * sizeof(float));
    return v;
  }

  // S[a][b] = sum over atoms of row_a * reference_b, a and b the axes, in
  // single precision, for the reference structures from first on; row holds
  // the moving structure, x, y, z per atom.
  static void correlation_sums(const Layout& layout, std::size_t first, const float* row, Floats s[9]) {
    const std::size_t block_stride = 3 * block * layout.nb_atoms;
    const float* atom = layout.blocks + first / block * block_stride + first % block;
    for (int a = 0; a < 9; ++a) s[a] = Floats{};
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
  }

  // Lanes from first on of the sums, widened to double.
  static void widen(const Floats s[9], int first, Doubles out[9]) {
    for (int a = 0; a < 9; ++a) {
      typename FloatLanes<chunk>::type part;
      std::memcpy(&part, reinterpret_cast<const float*>(&s[a]) + first, sizeof part);
      out[a] = __builtin_convertvector(part, Doubles);
    }
  }

  // The bounds of the residual for sums S and E0 (see the head of this file),
  // refined until done(bounds) or the steps run out.
  template <class Done>
  static Bounds residual_bounds(const Doubles s[9], Doubles e0, double e0_share, Done done) {
    constexpr double u = std::numeric_limits<double>::epsilon() / 2;
    constexpr double error_unit = 16.0 * u;
    const double closed_form_share = 64.0 * __builtin_sqrt(3.0 * u);
    const Doubles f = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3] + s[4] * s[4] + s[5] * s[5] + s[6] * s[6] +
                      s[7] * s[7] + s[8] * s[8];
    const Doubles c00 = s[4] * s[8] - s[5] * s[7], c01 = s[5] * s[6] - s[3] * s[8], c02 = s[3] * s[7] - s[4] * s[6];
    Doubles c = c00 * c00 + c01 * c01 + c02 * c02;
    {
      const Doubles c10 = s[2] * s[7] - s[1] * s[8], c11 = s[0] * s[8] - s[2] * s[6], c12 = s[1] * s[6] - s[0] * s[7];
      const Doubles c20 = s[1] * s[5] - s[2] * s[4], c21 = s[2] * s[3] - s[0] * s[5], c22 = s[0] * s[4] - s[1] * s[3];
      c += c10 * c10 + c11 * c11 + c12 * c12 + c20 * c20 + c21 * c21 + c22 * c22;
    }
    const Doubles eight_det = 8.0 * (s[0] * c00 + s[1] * c01 + s[2] * c02);
    const Doubles four_c = 4.0 * c;
    const Doubles margin = e0 * e0_share + closed_form_share * f * root(f / c);
    const Doubles ep_square = 4.5 * f, ep_constant = 6.5 * f * f, edp_linear = 10.0 * f;
    const Doubles curvature = f * (1.0 + 1e-12);

    // E0 bounds l but for the rounding of the sums; the first step, from the
    // sums and E0 alone, decides most pairs.
    Doubles x = e0 * (1.0 + e0_share);
    Doubles upper = x;
    Doubles lower = Doubles{};
    Bounds bounds;
    for (int step = 0; step < newton_steps; ++step) {
      // P(x) = (x^2 - F)^2 - 4 C - 8 det(S) x.
      const Doubles x2 = x * x;
      const Doubles y = x2 - f;
      const Doubles p = y * y - four_c - eight_det * x;
      const Doubles dp = 4.0 * x * y - eight_det;
      const Doubles ep = error_unit * (x2 * x2 + ep_square * x2 + ep_constant);
      const Doubles edp = error_unit * (2.0 * x2 + edp_linear) * x;
      const Doubles inverse = 1.0 / dp;
      // With e_P' <= P' / 2: (P - e_P) / (P' + e_P') >= (P - e_P) (1 - e_P' / P') / P'
      // and (P + e_P) / (P' - e_P') <= (P + e_P) (1 + 2 e_P' / P') / P'.
      const Mask above = (x > 0.0) & (3.0 * x2 > curvature) & (p > ep) & (2.0 * edp < dp);
      const Mask below = p < -ep;
      const Doubles relative = edp * inverse;
      const Doubles least_step = (p - ep) * inverse * (1.0 - relative);
      const Doubles most_step = 4.0 * (p + ep) * inverse * (1.0 + 2.0 * relative);
      const Doubles slack = 1e-13 * x;
      upper = above ? min(upper, x - least_step + slack) : upper;
      lower = above ? max(lower, x - most_step - slack) : lower;
      lower = below ? max(lower, x - slack) : lower;
      x = above ? x - p * inverse : x;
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

  // The moving structure j, x, y, z per atom.
  static std::vector<float> row_structure(const Layout& layout, std::size_t j) {
    std::vector<float> row(3 * layout.nb_atoms);
    const float* own_block = layout.blocks + j / block * 3 * block * layout.nb_atoms + j % block;
    for (std::size_t c = 0; c < row.size(); ++c) row[c] = own_block[c * block];
    return row;
  }

  static double sums_row(const Layout& layout, std::size_t j) {
    const std::vector<float> row = row_structure(layout, j);
    Floats total = {};
    for (std::size_t first = 0; first < j; first += lanes) {
      Floats sums[9];
      correlation_sums(layout, first, row.data(), sums);
      for (const Floats& sum : sums) total += sum;
    }
    double sink = 0.0;
    for (int l = 0; l < lanes; ++l) sink += total[l];
    return sink;
  }

  // Walks the pairs of row j chunk by chunk: body(first pair, bounds), the
  // bounds refined until done(first pair, bounds).
  template <class Done, class Body>
  static void walk_row(const Layout& layout, std::size_t j, Done done, Body body) {
    const std::vector<float> row = row_structure(layout, j);
    const double share = e0_share(layout.nb_atoms);
    const double own_norm = layout.squared_norms[j];
    for (std::size_t first = 0; first < j; first += lanes) {
      Floats sums[9];
      correlation_sums(layout, first, row.data(), sums);
      for (int part = 0; part < lanes && first + part < j; part += chunk) {
        const std::size_t start = first + part;
        Doubles s[9];
        widen(sums, part, s);
        Doubles norms;
        std::memcpy(&norms, layout.squared_norms + start, sizeof norms);
        const Doubles e0 = (norms + own_norm) * 0.5;
        body(start, residual_bounds(s, e0, share, [&](const Bounds& bounds) { return done(start, bounds); }));
      }
    }
  }

  static void decide_row(const Layout& layout, const Limits& limits, std::size_t j, std::uint8_t* verdicts) {
    const auto inside = [&](const Bounds& bounds) {
      return (bounds.high < limits.inside) & (bounds.low > -limits.inside);
    };
    const auto outside = [&](const Bounds& bounds) { return bounds.low > limits.outside; };
    const auto done = [&](std::size_t first, const Bounds& bounds) {
      const Mask decided = inside(bounds) | outside(bounds);
      for (int l = 0; l < chunk && first + l < j; ++l)
        if (!decided[l]) return false;
      return true;
    };
    walk_row(layout, j, done, [&](std::size_t first, const Bounds& bounds) {
      const Mask in = inside(bounds), out = outside(bounds);
      for (int l = 0; l < chunk && first + l < j; ++l)
        verdicts[first + l] = in[l] ? Verdict::inside : out[l] ? Verdict::outside : Verdict::undecided;
    });
  }

  static void bound_row(const Layout& layout, std::size_t j, double* low, double* high) {
    walk_row(
        layout, j, [](std::size_t, const Bounds&) { return false; },
        [&](std::size_t first, const Bounds& bounds) {
          for (int l = 0; l < chunk && first + l < j; ++l) {
            low[first + l] = bounds.low[l];
            high[first + l] = bounds.high[l];
          }
        });
  }
};

}  // namespace
}  // namespace within_radius
