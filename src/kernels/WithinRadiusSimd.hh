#pragma once

// The vector kernel of WithinRadius, written once in vectors of the
// compiler's vector extension and compiled for each instruction set by its
// own unit (WithinRadiusPortable.cpp, WithinRadiusAvx2.cpp,
// WithinRadiusAvx512.cpp). One row structure j, the moving set, is measured
// against 4, 8 or 16 reference structures i (part of a block, one or two
// blocks) at a time: the sums and first bounds in single precision (a second
// step where the first leaves a pair open), then, for the few pairs these
// leave open, further steps in double.
//
// What is bounded. fast_rmsd of pair {i, j} is sqrt(|2 res / n|) with the
// residual res = E0 - l(R), l(R) = s1 + s2 + w s3, s1 >= s2 >= s3 the
// singular values of the correlation matrix R (R[a][b] = sum over atoms of
// moving_a * reference_b) and w the sign of det R. l(R) is the largest
// eigenvalue of the symmetric 4 x 4 key matrix K(R), whose characteristic
// polynomial is P(x) = x^4 - 2 F x^2 - 8 det(R) x + F^2 - 4 C =
// (x^2 - F)^2 - 4 C - 8 det(R) x, F = |R|_F^2 and C = |cof R|_F^2 =
// s1^2 s2^2 + s1^2 s3^2 + s2^2 s3^2 (its roots are the four sums
// +-s1 +-s2 +-s3 with an even number of minus signs, w s3 for s3). The
// kernel bounds fast_rmsd's residual from below and above; a pair is decided
// only where both bounds lie on one side of the radius (WithinRadius.cpp),
// all others get the exact value.
//
// 1. Float sums. The nine sums are formed in single precision, S = R + dS with
//    |dS[a][b]| <= g sum_k |m_a,k r_b,k|, g = (n + 1) u_f / (1 - (n + 1) u_f),
//    u_f = 2^-24, for recursive summation with or without fused multiply-add.
//    Hence |dS|_F <= g sum_k |m_k| |r_k| <= g E0, the nuclear norm
//    |dS|_* <= sqrt(3) g E0, and as l(R) = max over rotations U of
//    trace(U^T R), which changes by at most the nuclear norm of a change of R,
//    |l(S) - l(R)| <= sqrt(3) g E0.
// 2. Double arithmetic of fast_rmsd's sums and of E0 here (from each
//    structure's squared norm, in double), and the rounding of the final
//    comparisons: at most (16 n + 32) u_d E0, u_d = 2^-53; in single
//    precision E0 and the comparisons round by a further 12 u_f E0.
// 3. fast_rmsd's closed form. Its eigenvalues of R^T R come from the cubic's
//    coefficients, whose rounding is of relative order u_d. To first order a
//    root moves by u_d s1^4 / (gap to the other roots) and a double root by
//    sqrt(u_d) s1^2; the square roots then move by at most sqrt(u_d) s1^2 / s2
//    in each case that matters (the smallest root near zero for planar
//    windows: its square root moves by the square root of its shift; two
//    equal roots away from zero: shift over twice the singular value), and
//    the sign w can only be wrong where s3 <= u_d s1^2 / s2. With s1^2 <= F
//    and s2^2 >= C / (3 s1^2), s1^2 / s2 <= F sqrt(3 F / C). The margin
//    allows 64 times that: k F sqrt(F / C), k = 64 sqrt(3 u_d).
//    Near-collinear windows (C near zero) get margins too wide to decide and
//    so the exact value, as does any case this estimate might not cover; the
//    test of all pairs of the real ensembles and of planar, collinear and
//    near-degenerate windows checks fast_rmsd against the bounds.
// 4. l(S) itself, by checked Newton steps on P, in the working precision u
//    (u_f or u_d). At a point x > 0 where P, P', P'' = 12 x^2 - 4 F and
//    P''' = 24 x are certainly positive (P and P' by more than their rounding
//    bounds e_P, e_P' below), no root lies above x (Budan-Fourier: no sign
//    changes), so l <= x, and P is convex from l on (P'' > 0 beyond
//    sqrt(F / 3) <= s1 <= l). Then the Newton point x - P / P' still lies at
//    or above l, and as all four roots lie below x, P / P' =
//    1 / sum 1 / (x - root) >= (x - l) / 4: l lies in
//    [x - 4 (P + e_P) / (P' - e_P'), x - (P - e_P) / (P' + e_P')]. Where
//    P(x) < -e_P instead, a root lies above x, so l > x. The first point is
//    E0 (l <= E0 but for the rounding of the sums): that first bracket, from
//    the sums and E0 alone, decides most pairs. Rounding of P in this form:
//    |c0| = |F^2 - 4 C| with C <= F^2 / 3, |det S| <= F^1.5 / 5; F, C and
//    det S carry errors of at most 9 u F, 8 u F^2 and 5 u F^1.5 (cofactors
//    are differences of products); the evaluation of (x^2 - F)^2 - 4 C -
//    8 det x then errs by at most u (9 x^4 + 36 F x^2 + 47 F^1.5 x + 65 F^2)
//    <= 16 u (x^4 + 4.5 F x^2 + 6.5 F^2) (F^1.5 x <= (F^2 + F x^2) / 2), and
//    that of P' = 4 x (x^2 - F) - 8 det by u (20 x^3 + 56 F x + 42 F^1.5)
//    <= 16 u (2 x^3 + 10 F x) (F^1.5 < sqrt(3) F x where 3 x^2 > F). The
//    bracket is widened by 64 u x for the rounding of its own arithmetic.
// fast_rmsd's residual then lies in [E0 - upper - margin, E0 - lower + margin]
// with margin = (sqrt(3) g + (16 n + 32) u_d) E0 + k F sqrt(F / C); in single
// precision margin = (sqrt(3) g + (16 n + 32) u_d + 12 u_f) E0 +
// k F sqrt(F / (C - 9 u_f F^2)) (1 + 32 u_f): C less its rounding bound
// (step 4) bounds the true C from below, and the factor covers F's rounding
// (9 u_f F, 15 u_f in F^1.5) and that of comparing the term squared
// (d^2 (C - 9 u_f F^2) > k^2 (1 + 64 u_f) F^3, five roundings); no bound
// where C - 9 u_f F^2 <= 0.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/WithinRadiusBlocks.hh"

// Vectors wider than the target's registers are passed in memory between the
// (inlined) helpers below; GCC's note on that calling convention is moot here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace within_radius {
// Each unit that includes this file compiles its own copy for its own
// instruction set: internal linkage keeps the copies apart.
namespace {

// The units that include this file call no inline function of the library
// (containers, algorithms, numeric_limits): a shared instance of one compiled
// here could carry this unit's instruction set into code that runs on any
// processor.
inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }

// Unit roundoffs of single and double precision.
inline constexpr double u_single = 0x1p-24;
inline constexpr double u_double = 0x1p-53;

// n values of type T in one vector, and the mask of a comparison of two.
template <class T, int n>
struct Lanes {
  typedef T type __attribute__((vector_size(sizeof(T) * n)));
  using Integer = std::conditional_t<sizeof(T) == 8, std::int64_t, std::int32_t>;
  typedef Integer mask __attribute__((vector_size(sizeof(T) * n)));
};

// Refinement steps in double at most; pairs whose bounds still straddle a
// limit after them are left to the exact value.
inline constexpr int newton_steps = 8;

// k = 64 sqrt(3 u_d): the closed form's share of the margin is k F sqrt(F / C).
inline constexpr double closed_form_share = 64.0 * 1.0536712127723509e-08 * 1.7320508075688772;

// Share of E0 in the margin: the float sums and the double arithmetic (and
// the single-precision rounding of E0, of the comparisons and of adding the
// closed form's margin for T = float).
template <class T>
double e0_share(std::size_t nb_atoms) {
  const double n = static_cast<double>(nb_atoms);
  const double g = (n + 1.0) * u_single / (1.0 - (n + 1.0) * u_single);
  const double share = 1.7320508075688772 * g * (1.0 + 1e-12) + (16.0 * n + 32.0) * u_double;
  return std::is_same_v<T, float> ? share + 12.0 * u_single : share;
}

// The bounds of one vector of n pairs in precision T.
template <class T, int n>
struct Bounds {
  using Values = typename Lanes<T, n>::type;
  using Mask = typename Lanes<T, n>::mask;
  static constexpr T u = static_cast<T>(std::is_same_v<T, float> ? u_single : u_double);

  // The quantities of a pair's sums that the bounds rest on.
  struct Invariants {
    Values e0;
    Values f;          // |S|_F^2
    Values c;          // |cof S|_F^2
    Values eight_det;  // 8 det S
  };

  // Newton's point x and the bracket [lower, upper] of l(S) so far.
  struct Newton {
    Values x;
    Values lower;
    Values upper;
  };

  struct Tests {
    Mask in;
    Mask out;
  };

  static Values min(Values a, Values b) { return a < b ? a : b; }
  static Values max(Values a, Values b) { return a > b ? a : b; }

  static Invariants invariants(const Values s[9], Values e0) {
    // Sums as trees: short chains of dependent operations.
    const Values f = ((s[0] * s[0] + s[1] * s[1]) + (s[2] * s[2] + s[3] * s[3])) +
                     ((s[4] * s[4] + s[5] * s[5]) + (s[6] * s[6] + s[7] * s[7])) + s[8] * s[8];
    const Values c00 = s[4] * s[8] - s[5] * s[7], c01 = s[5] * s[6] - s[3] * s[8], c02 = s[3] * s[7] - s[4] * s[6];
    const Values c10 = s[2] * s[7] - s[1] * s[8], c11 = s[0] * s[8] - s[2] * s[6], c12 = s[1] * s[6] - s[0] * s[7];
    const Values c20 = s[1] * s[5] - s[2] * s[4], c21 = s[2] * s[3] - s[0] * s[5], c22 = s[0] * s[4] - s[1] * s[3];
    const Values c = ((c00 * c00 + c01 * c01) + (c02 * c02 + c10 * c10)) +
                     ((c11 * c11 + c12 * c12) + (c20 * c20 + c21 * c21)) + c22 * c22;
    return {e0, f, c, T(8) * (s[0] * c00 + s[1] * c01 + s[2] * c02)};
  }

  // E0 bounds l but for the rounding of the sums, which the check of each
  // point covers.
  static Newton start(const Invariants& pair, T share) {
    const Values x = pair.e0 * (T(1) + share);
    return {x, Values{}, x};
  }

  // One checked Newton step (see the head of this file).
  static void step(const Invariants& pair, Newton& newton) {
    constexpr T error_unit = T(16) * u;
    const Values f = pair.f, x = newton.x;
    const Values x2 = x * x;
    const Values y = x2 - f;
    const Values p = y * y - (T(4) * pair.c + pair.eight_det * x);
    const Values dp = T(4) * x * y - pair.eight_det;
    const Values ep = error_unit * (x2 * (x2 + T(4.5) * f) + T(6.5) * f * f);
    const Values edp = error_unit * (T(2) * x2 + T(10) * f) * x;
    const Values inverse = T(1) / dp;
    // With e_P' <= P' / 2: (P - e_P) / (P' + e_P') >= (P - e_P) (1 - e_P' / P') / P'
    // and (P + e_P) / (P' - e_P') <= (P + e_P) (1 + 2 e_P' / P') / P'.
    const Mask above = (x > T(0)) & (T(3) * x2 > f * (T(1) + T(8) * u)) & (p > ep) & (T(2) * edp < dp);
    const Mask below = p < -ep;
    const Values relative = edp * inverse;
    const Values least_step = (p - ep) * inverse * (T(1) - relative);
    const Values most_step = T(4) * (p + ep) * inverse * (T(1) + T(2) * relative);
    const Values slack = T(64) * u * x;
    newton.upper = above ? min(newton.upper, x - least_step + slack) : newton.upper;
    newton.lower = above ? max(newton.lower, x - most_step - slack) : newton.lower;
    newton.lower = below ? max(newton.lower, x - slack) : newton.lower;
    newton.x = above ? x - p * inverse : x;
  }

  // A pair is decided where its residual's bounds, E0 - upper - margin and
  // E0 - lower + margin, lie beyond a limit. The closed form's part of the
  // margin, k F sqrt(F / C), is compared squared: d > k F sqrt(F / C) as
  // d > 0 and d^2 C > k^2 F^3; in single precision with C less its rounding
  // bound 9 u F^2 and k^2 widened by 64 u (see the head of this file), which
  // leaves the pair open where that C is not positive. Overflow decides
  // nothing.
  static constexpr bool single = std::is_same_v<T, float>;
  static constexpr T k2 = T(closed_form_share * closed_form_share) * (T(1) + T(single ? 64 : 16) * u);

  static Values least_c(const Invariants& pair) {
    if constexpr (single)
      return pair.c - T(9) * u * (pair.f * pair.f);
    else
      return pair.c;
  }

  static Tests tests(const Limits& limits, T share, const Invariants& pair, const Newton& newton) {
    // In single precision the limits are rounded inwards.
    const T inside = static_cast<T>(limits.inside * (1.0 - 4.0 * u)),
            outside = static_cast<T>(limits.outside * (1.0 + 4.0 * u));
    const Values c = least_c(pair);
    const Values closed_form = k2 * pair.f * pair.f * pair.f;
    const auto beyond = [&](Values d) { return (d > T(0)) & (d * d * c > closed_form); };
    const Values least_residual = pair.e0 * (T(1) - share) - newton.upper;
    const Values most_residual = pair.e0 * (T(1) + share) - newton.lower;
    return {beyond(inside - most_residual) & beyond(least_residual + inside), beyond(least_residual - outside)};
  }

  // The residual's bounds themselves, for tests of the bounds: infinite
  // where no margin holds (F = C = 0, or C within its rounding of 0).
  static void residual_bounds(T share, const Invariants& pair, const Newton& newton, int count, double* low,
                              double* high) {
    const Values c = least_c(pair);
    const double k = __builtin_sqrt(double{k2});
    for (int l = 0; l < count; ++l) {
      const double e0 = pair.e0[l], f = pair.f[l];
      const double margin = c[l] > T(0) ? e0 * share + k * f * __builtin_sqrt(f / double{c[l]}) : __builtin_inf();
      const bool finite = margin == margin && margin < __builtin_inf();
      low[l] = finite ? e0 - newton.upper[l] - margin : -__builtin_inf();
      high[l] = finite ? e0 - newton.lower[l] + margin : __builtin_inf();
    }
  }

  static std::int32_t verdict(const Tests& t, int lane) {
    return t.in[lane] ? Verdict::inside : t.out[lane] ? Verdict::outside : Verdict::undecided;
  }
};

// lanes pairs per step of the sums and the first bounds, chunk pairs per
// step of the double bounds.
template <int lanes, int chunk>
struct Kernel {
  using Floats = typename Lanes<float, lanes>::type;
  using Single = Bounds<float, lanes>;
  using Double = Bounds<double, chunk>;
  // A step of the sums covers part of a block or whole blocks.
  static constexpr std::size_t blocks_per_step = lanes < block ? 1 : lanes / block;
  static constexpr std::size_t lanes_per_block = lanes < block ? lanes : block;

  // The reference coordinates of one axis of one atom in the lanes of a
  // step, from first on. A step of two blocks joins their halves in
  // registers: assembling the vector in memory from two narrower stores
  // would stall every load on store forwarding.
  static Floats load(const float* first, std::size_t block_stride) {
    if constexpr (blocks_per_step == 2) {
      using Half = typename Lanes<float, block>::type;
      Half low, high;
      std::memcpy(&low, first, sizeof low);
      std::memcpy(&high, first + block_stride, sizeof high);
      return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    } else {
      Floats v;
      std::memcpy(&v, first, sizeof v);
      return v;
    }
  }

  // S[a][b] = sum over atoms of moving_a * reference_b, a and b the axes, in
  // single precision, for the reference structures from first on; moving is
  // the moving structure's lane of its block.
  static void correlation_sums(const Layout& layout, std::size_t first, const float* moving, Floats s[9]) {
    const std::size_t block_stride = 3 * block * layout.nb_atoms;
    const float* atom = layout.blocks + first / block * block_stride + first % block;
    Floats sxx{}, sxy{}, sxz{}, syx{}, syy{}, syz{}, szx{}, szy{}, szz{};
    for (std::size_t k = 0; k < layout.nb_atoms; ++k, atom += 3 * block, moving += 3 * block) {
      const Floats rx = load(atom, block_stride);
      const Floats ry = load(atom + block, block_stride);
      const Floats rz = load(atom + 2 * block, block_stride);
      const float mx = moving[0], my = moving[block], mz = moving[2 * block];
      sxx += mx * rx;
      sxy += mx * ry;
      sxz += mx * rz;
      syx += my * rx;
      syy += my * ry;
      syz += my * rz;
      szx += mz * rx;
      szy += mz * ry;
      szz += mz * rz;
    }
    s[0] = sxx, s[1] = sxy, s[2] = sxz, s[3] = syx, s[4] = syy, s[5] = syz, s[6] = szx, s[7] = szy, s[8] = szz;
  }

  // Structure j's lane of its block.
  static const float* moving_lane(const Layout& layout, std::size_t j) {
    return layout.blocks + j / block * 3 * block * layout.nb_atoms + j % block;
  }

  static double sums_row(const Layout& layout, std::size_t j) {
    Floats total = {};
    for (std::size_t first = 0; first < j; first += lanes) {
      Floats sums[9];
      correlation_sums(layout, first, moving_lane(layout, j), sums);
      for (const Floats& sum : sums) total += sum;
    }
    double sink = 0.0;
    for (int l = 0; l < lanes; ++l) sink += total[l];
    return sink;
  }

  // Calls body(first pair, sums, E0 in single precision) for the pairs of
  // row j, a step of lanes at a time. The sums of a few steps are formed
  // before their bodies run, so that the processor overlaps the bodies'
  // long chains of dependent operations.
  template <class Body>
  static void walk_row(const Layout& layout, std::size_t j, Body body) {
    constexpr std::size_t batch = 4;
    const float* moving = moving_lane(layout, j);
    const double own_norm = layout.squared_norms[j];
    for (std::size_t first = 0; first < j; first += batch * lanes) {
      const std::size_t steps = smaller(batch, (j - first + lanes - 1) / lanes);
      Floats sums[batch][9];
      for (std::size_t b = 0; b < steps; ++b) correlation_sums(layout, first + b * lanes, moving, sums[b]);
      for (std::size_t b = 0; b < steps; ++b) {
        typename Lanes<double, lanes>::type norms;
        std::memcpy(&norms, layout.squared_norms + first + b * lanes, sizeof norms);
        body(first + b * lanes, sums[b], __builtin_convertvector((norms + own_norm) * 0.5, Floats));
      }
    }
  }

  // Whether any of the verdicts of a step is open, two at a time.
  static bool any_open(const std::int32_t* verdicts) {
    std::uint64_t words[lanes / 2];
    std::memcpy(words, verdicts, sizeof words);
    std::uint64_t open = 0;
    for (std::uint64_t word : words) open |= word;
    return (open & 0x0000000200000002u) != 0;
  }

  // Pairs of a row and their sums, gathered for the steps in double: the
  // pairs the first bounds left open. A fixed store on the stack, emptied
  // whenever a step could overflow it (this unit uses no library containers,
  // whose shared instances could carry its instruction set into callers).
  struct Open {
    static constexpr std::size_t capacity = 256;
    std::size_t count = 0;
    std::size_t index[capacity];
    float sums[9][capacity];

    bool full() const { return count + lanes > capacity; }
    void add(std::size_t i, const Floats s[9], int lane) {
      index[count] = i;
      for (int a = 0; a < 9; ++a) sums[a][count] = s[a][lane];
      ++count;
    }
    // The double invariants of the chunk from k on, lanes past the end
    // repeating the last pair.
    typename Double::Invariants chunk_from(std::size_t k, const Layout& layout, std::size_t j) const {
      typename Double::Values s[9], e0;
      for (int l = 0; l < chunk; ++l) {
        const std::size_t q = smaller(k + l, count - 1);
        for (int a = 0; a < 9; ++a) s[a][l] = sums[a][q];
        e0[l] = (layout.squared_norms[index[q]] + layout.squared_norms[j]) * 0.5;
      }
      return Double::invariants(s, e0);
    }
  };

  // The verdicts of the open pairs from the steps in double, a full register
  // at a time; empties the store.
  static void refine(const Layout& layout, const Limits& limits, std::size_t j, Open& open, std::int32_t* verdicts) {
    const double share = e0_share<double>(layout.nb_atoms);
    for (std::size_t k = 0; k < open.count; k += chunk) {
      const typename Double::Invariants pair = open.chunk_from(k, layout, j);
      typename Double::Newton newton = Double::start(pair, share);
      typename Double::Tests t;
      for (int s = 0; s < newton_steps; ++s) {
        Double::step(pair, newton);
        t = Double::tests(limits, share, pair, newton);
        bool decided = true;
        for (int l = 0; l < chunk; ++l) decided = decided && (t.in[l] | t.out[l]);
        if (decided) break;
      }
      for (std::size_t l = 0; l < chunk && k + l < open.count; ++l)
        verdicts[open.index[k + l]] = Double::verdict(t, static_cast<int>(l));
    }
    open.count = 0;
  }

  // Every pair takes a step in single precision, from its sums and E0 alone,
  // and a second one where its vector holds an open pair; the few these
  // leave open take further steps in double.
  static void decide_row(const Layout& layout, const Limits& limits, std::size_t j, std::int32_t* verdicts) {
    const float share = static_cast<float>(e0_share<float>(layout.nb_atoms));
    Open open;
    walk_row(layout, j, [&](std::size_t first, const Floats sums[9], Floats e0) {
      const typename Single::Invariants pair = Single::invariants(sums, e0);
      typename Single::Newton newton = Single::start(pair, share);
      // All lanes' verdicts at once (the buffer has room for a whole step);
      // a second step only where a pair is open after the first, the lane
      // loop only where one is open after both.
      using Integers = typename Single::Mask;
      const auto write_verdicts = [&] {
        Single::step(pair, newton);
        const typename Single::Tests t = Single::tests(limits, share, pair, newton);
        const Integers verdict = t.in    ? Integers{} + int{Verdict::inside}
                                 : t.out ? Integers{} + int{Verdict::outside}
                                         : Integers{} + int{Verdict::undecided};
        std::memcpy(verdicts + first, &verdict, sizeof verdict);
      };
      write_verdicts();
      if (!any_open(verdicts + first)) return;
      write_verdicts();
      if (!any_open(verdicts + first)) return;
      if (open.full()) refine(layout, limits, j, open, verdicts);
      for (std::size_t l = 0; l < lanes && first + l < j; ++l)
        if (verdicts[first + l] == Verdict::undecided) open.add(first + l, sums, static_cast<int>(l));
    });
    refine(layout, limits, j, open, verdicts);
  }

  // The bounds after both steps in single precision, or after all steps in
  // double, for every pair of row j.
  static void bound_row(const Layout& layout, std::size_t j, bool refined, double* low, double* high) {
    if (!refined) {
      const float share = static_cast<float>(e0_share<float>(layout.nb_atoms));
      walk_row(layout, j, [&](std::size_t first, const Floats sums[9], Floats e0) {
        const typename Single::Invariants pair = Single::invariants(sums, e0);
        typename Single::Newton newton = Single::start(pair, share);
        for (int s = 0; s < 2; ++s) Single::step(pair, newton);
        const int count = static_cast<int>(smaller(lanes, j - first));
        Single::residual_bounds(share, pair, newton, count, low + first, high + first);
      });
      return;
    }
    const double share = e0_share<double>(layout.nb_atoms);
    Open all;
    const auto bound_all = [&] {
      for (std::size_t k = 0; k < all.count; k += chunk) {
        const typename Double::Invariants pair = all.chunk_from(k, layout, j);
        typename Double::Newton newton = Double::start(pair, share);
        for (int s = 0; s < newton_steps; ++s) Double::step(pair, newton);
        double least[chunk], most[chunk];
        Double::residual_bounds(share, pair, newton, chunk, least, most);
        for (std::size_t l = 0; l < chunk && k + l < all.count; ++l) {
          low[all.index[k + l]] = least[l];
          high[all.index[k + l]] = most[l];
        }
      }
      all.count = 0;
    };
    walk_row(layout, j, [&](std::size_t first, const Floats sums[9], Floats) {
      if (all.full()) bound_all();
      for (std::size_t l = 0; l < lanes && first + l < j; ++l) all.add(first + l, sums, static_cast<int>(l));
    });
    bound_all();
  }
};

}  // namespace
}  // namespace within_radius

#pragma GCC diagnostic pop
