#include "kernels/WithinRadius.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/Workers.hh"
#include "kernels/RowRmsd.hh"
#include "kernels/WithinRadiusSimd.hh"
#include "support/ca_coordinates.hh"

// The two-block kernel's wide vectors, instantiated at the end of this unit,
// pass between its inlined helpers in memory; GCC's note on that calling
// convention is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using Windows = std::vector<std::vector<float>>;

std::vector<const float*> pointers(const Windows& windows) {
  std::vector<const float*> structures;
  for (const auto& xyz : windows) structures.push_back(xyz.data());
  return structures;
}

std::vector<WithinRadius::Path> supported_paths() {
  std::vector<WithinRadius::Path> paths;
  for (auto path : {WithinRadius::Path::portable, WithinRadius::Path::avx2, WithinRadius::Path::avx512})
    if (WithinRadius::supported(path)) paths.push_back(path);
  return paths;
}

std::string name_of(WithinRadius::Path path) { return WithinRadius::name_of(path); }

// The two-block kernel of the AVX-512 path, compiled here for whatever this
// test is compiled for, so that its logic is checked on processors without
// AVX-512 too: the windows in the block layout, as WithinRadius lays them.
class TwoBlockKernel {
public:
  using Kernel = within_radius::Kernel<16, 8>;

  explicit TwoBlockKernel(const Windows& windows) : atoms_(windows[0].size() / 3) {
    const std::size_t padded = (windows.size() + 15) / 16 * 16;
    blocks_.assign(padded * 3 * atoms_, 0.0f);
    norms_.assign(padded, 0.0);
    for (std::size_t s = 0; s < windows.size(); ++s)
      for (std::size_t c = 0; c < 3 * atoms_; ++c) {
        blocks_[(s / 8 * 3 * atoms_ + c) * 8 + s % 8] = windows[s][c];
        norms_[s] += static_cast<double>(windows[s][c]) * windows[s][c];
      }
  }
  within_radius::Layout layout() const { return {blocks_.data(), norms_.data(), atoms_}; }

private:
  std::size_t atoms_;
  std::vector<float> blocks_;
  std::vector<double> norms_;
};

// What a set of windows showed: pairs seen, pairs whose fast_rmsd left a
// bound, rows that differed from the exact ones.
struct Findings {
  std::size_t pairs = 0;
  std::size_t outside_bounds = 0;
  std::size_t wrong_decisions = 0;
  std::size_t wrong_distances = 0;
  std::string first_fault;

  void fault(const std::string& text) {
    if (first_fault.empty()) first_fault = text;
  }
  void merge(const Findings& other, const std::string& where) {
    pairs += other.pairs;
    outside_bounds += other.outside_bounds;
    wrong_decisions += other.wrong_decisions;
    wrong_distances += other.wrong_distances;
    if (!other.first_fault.empty()) fault(where + other.first_fault);
  }
};

// Every pair of the windows: fast_rmsd (through RowRmsd, equal to it bit for
// bit) lies within both stages' bounds of every path (and of the two-block
// kernel, unless left out), and every path's rows at each radius, and the
// two-block kernel's verdicts, are those of the rounded fast_rmsd.
Findings check_windows(const Windows& windows, const std::vector<float>& radii, bool with_two_blocks = true) {
  Findings findings;
  if (windows.size() < 2) return findings;
  const std::vector<const float*> structures = pointers(windows);
  const int atoms = static_cast<int>(windows[0].size() / 3);
  const RowRmsd exact(structures, atoms);
  std::vector<std::vector<WithinRadius>> kernels;
  for (float radius : radii) {
    kernels.emplace_back();
    for (auto path : supported_paths()) kernels.back().emplace_back(structures, atoms, radius, path);
  }
  const TwoBlockKernel two_blocks(windows);
  std::vector<double> rmsds(exact.buffer_size()), low(windows.size() + 16), high(windows.size() + 16);
  std::vector<std::int32_t> verdicts(windows.size() + 16);
  const auto check_bounds = [&](std::size_t j, const std::string& kernel) {
    for (std::size_t i = 0; i < j; ++i)
      if (!(low[i] <= rmsds[i] && rmsds[i] <= high[i])) {
        ++findings.outside_bounds;
        findings.fault(kernel + ": pair " + std::to_string(i) + ", " + std::to_string(j) + " at " +
                       std::to_string(rmsds[i]) + " outside [" + std::to_string(low[i]) + ", " +
                       std::to_string(high[i]) + "]");
      }
  };
  for (std::size_t j = 1; j < windows.size(); ++j) {
    exact.row(j, rmsds.data());
    findings.pairs += j;
    for (const WithinRadius& kernel : kernels[0])
      for (auto stage : {WithinRadius::Stage::first_step, WithinRadius::Stage::refined}) {
        kernel.bounds(j, stage, low.data(), high.data());
        check_bounds(j, name_of(kernel.path()));
      }
    const double scale = 2.0 / atoms;
    for (bool refined : {false, true}) {
      if (!with_two_blocks) continue;
      TwoBlockKernel::Kernel::bound_row(two_blocks.layout(), j, refined, low.data(), high.data());
      for (std::size_t i = 0; i < j; ++i) {
        const double least = low[i] > 0.0 ? low[i] : high[i] < 0.0 ? -high[i] : 0.0;
        const double most = std::fmax(std::fabs(low[i]), std::fabs(high[i]));
        low[i] = std::sqrt(least * scale) * (1.0 - 1e-12);
        high[i] = std::sqrt(most * scale) * (1.0 + 1e-12);
      }
      check_bounds(j, "two blocks");
    }
    for (std::size_t r = 0; r < radii.size(); ++r) {
      std::vector<int> expected;
      for (std::size_t i = 0; i < j; ++i)
        if (radii[r] >= static_cast<float>(rmsds[i])) expected.push_back(static_cast<int>(i));
      for (const WithinRadius& kernel : kernels[r])
        if (kernel.row(j) != expected) {
          ++findings.wrong_decisions;
          findings.fault(name_of(kernel.path()) + ": row " + std::to_string(j) + " at radius " +
                         std::to_string(radii[r]));
        }
      if (!with_two_blocks) continue;
      TwoBlockKernel::Kernel::decide_row(two_blocks.layout(), within_radius::limits_of(radii[r], atoms), j,
                                         verdicts.data());
      for (std::size_t i = 0; i < j; ++i) {
        const bool within = radii[r] >= static_cast<float>(rmsds[i]);
        if (verdicts[i] != within_radius::undecided && (verdicts[i] == within_radius::inside) != within) {
          ++findings.wrong_decisions;
          findings.fault("two blocks: pair " + std::to_string(i) + ", " + std::to_string(j) + " at radius " +
                         std::to_string(radii[r]));
        }
      }
    }
    const std::size_t i = j / 2;
    if (kernels[0][0].distance(i, j) != static_cast<float>(rmsds[i])) ++findings.wrong_distances;
  }
  return findings;
}

void expect_clean(const Findings& findings, const std::string& what) {
  EXPECT_GT(findings.pairs, 0u) << what;
  EXPECT_EQ(findings.outside_bounds, 0u) << what << ": " << findings.first_fault;
  EXPECT_EQ(findings.wrong_decisions, 0u) << what << ": " << findings.first_fault;
  EXPECT_EQ(findings.wrong_distances, 0u) << what;
}

using Models = std::vector<std::vector<test_support::Point>>;

Models read_models(const std::string& set) {
  Models models;
  for (const auto& file : test_support::model_files(set)) models.push_back(test_support::read_ca(file));
  return models;
}

Windows windows_at(const Models& models, std::size_t first, std::size_t length) {
  Windows windows;
  for (const auto& ca : models) windows.push_back(test_support::centred_window(ca, first, length));
  return windows;
}

// Every pair of every position of every shared ensemble, at window lengths 9,
// 17 and 25, at radii 0.5, 1 and 2 (the two-block kernel, compiled here
// without its instruction set, at every third position); positions run on
// all worker threads.
TEST(WithinRadiusLong, EveryPairOfTheRealEnsemblesLiesWithinItsBounds) {
  for (const std::string set :
       {"ubq_xray_46", "a3y_nmr_32", "ubq_nmr_398", "ctf_decoys_629", "cypa_md_753", "dsbe_af2_1136"}) {
    const Models models = read_models(set);
    ASSERT_FALSE(models.empty()) << set;
    for (std::size_t length : {9u, 17u, 25u}) {
      const std::size_t positions = models[0].size() >= length ? models[0].size() - length + 1 : 0;
      std::mutex merge;
      Findings all;
      for_each_item(positions, [&](std::size_t first) {
        const Findings findings = check_windows(windows_at(models, first, length), {0.5f, 1.0f, 2.0f}, first % 3 == 0);
        const std::lock_guard<std::mutex> lock(merge);
        all.merge(findings, "position " + std::to_string(first) + ": ");
      });
      expect_clean(all, std::string(set) + ", length " + std::to_string(length));
    }
  }
}

using Point = std::array<float, 3>;

// The points, centred on their centroid, as x, y, z floats.
std::vector<float> centred(const std::vector<Point>& points) {
  double centre[3] = {};
  for (const Point& p : points)
    for (int a = 0; a < 3; ++a) centre[a] += p[a];
  std::vector<float> xyz;
  for (const Point& p : points)
    for (int a = 0; a < 3; ++a) xyz.push_back(static_cast<float>(p[a] - centre[a] / points.size()));
  return xyz;
}

// points rotated about a random axis by a random angle, each coordinate then
// moved by a normal deviate of the given size.
std::vector<Point> moved(const std::vector<Point>& points, double noise, std::mt19937& random) {
  std::normal_distribution<double> normal(0.0, 1.0);
  double q[4] = {normal(random), normal(random), normal(random), normal(random)};
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& v : q) v /= length;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double u[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  std::vector<Point> result;
  for (const Point& p : points) {
    Point r;
    for (int a = 0; a < 3; ++a)
      r[a] = static_cast<float>(u[a][0] * p[0] + u[a][1] * p[1] + u[a][2] * p[2] + noise * normal(random));
    result.push_back(r);
  }
  return result;
}

// Windows of one shape: the shape itself, rotated copies, copies moved by
// noise of several sizes up to a few Ångström, and mirror images (a
// reflection turns the sign of det R).
Windows family(const std::vector<Point>& shape, std::mt19937& random) {
  Windows windows{centred(shape)};
  for (double noise : {0.0, 0.0, 1e-4, 1e-2, 0.1, 0.3, 0.5, 0.8, 1.0, 1.5, 2.5})
    for (int copy = 0; copy < 2; ++copy) {
      std::vector<Point> points = moved(shape, noise, random);
      if (copy == 1)
        for (Point& p : points) p[2] = -p[2];
      windows.push_back(centred(points));
    }
  return windows;
}

std::vector<Point> on_plane(std::size_t atoms, double thickness, std::mt19937& random) {
  std::uniform_real_distribution<double> spread(-8.0, 8.0), depth(-thickness, thickness);
  std::vector<Point> points;
  for (std::size_t k = 0; k < atoms; ++k)
    points.push_back(
        {static_cast<float>(spread(random)), static_cast<float>(spread(random)), static_cast<float>(depth(random))});
  return points;
}

std::vector<Point> on_line(std::size_t atoms, double thickness, std::mt19937& random) {
  std::uniform_real_distribution<double> off(-thickness, thickness);
  std::vector<Point> points;
  for (std::size_t k = 0; k < atoms; ++k)
    points.push_back({static_cast<float>(3.8 * k), static_cast<float>(off(random)), static_cast<float>(off(random))});
  return points;
}

// The eight corners of a cube and the centres of its faces: equal singular
// values, the triple root of the closed form's cubic.
std::vector<Point> cube() {
  std::vector<Point> points;
  for (int corner = 0; corner < 8; ++corner)
    points.push_back({corner & 1 ? 2.0f : -2.0f, corner & 2 ? 2.0f : -2.0f, corner & 4 ? 2.0f : -2.0f});
  for (int a = 0; a < 3; ++a)
    for (float side : {-2.0f, 2.0f}) {
      Point p{0.0f, 0.0f, 0.0f};
      p[a] = side;
      points.push_back(p);
    }
  return points;
}

// A square spiral in a plane with two equal moments.
std::vector<Point> square_ring(std::size_t atoms) {
  std::vector<Point> points;
  for (std::size_t k = 0; k < atoms; ++k) {
    const double angle = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(atoms);
    points.push_back({static_cast<float>(6.0 * std::cos(angle)), static_cast<float>(6.0 * std::sin(angle)), 0.0f});
  }
  return points;
}

// Planar, near-planar, collinear, near-collinear and symmetric windows, each
// with rotated, perturbed and mirrored copies, and windows of one to three
// atoms: the near-degenerate cases of the closed form's mends.
TEST(WithinRadius, DegenerateAndPlanarWindowsGetTheExactDecisions) {
  std::mt19937 random(20261218);
  struct Case {
    std::string name;
    std::vector<Point> shape;
  };
  const std::vector<Case> cases = {
      {"planar", on_plane(17, 0.0, random)},
      {"near planar", on_plane(17, 1e-3, random)},
      {"collinear", on_line(17, 0.0, random)},
      {"near collinear", on_line(17, 1e-3, random)},
      {"slightly bent line", on_line(9, 0.3, random)},
      {"cube", cube()},
      {"ring", square_ring(12)},
      {"ring of 25", square_ring(25)},
      {"one atom", on_plane(1, 1.0, random)},
      {"two atoms", on_line(2, 0.0, random)},
      {"three atoms", on_plane(3, 0.0, random)},
  };
  for (const Case& c : cases) expect_clean(check_windows(family(c.shape, random), {0.05f, 0.5f, 1.0f, 2.0f}), c.name);
}

// All windows one window: every pair at distance 0 (up to the rounding of the
// closed form), inside every positive radius.
TEST(WithinRadius, IdenticalWindowsAreAllWithinTheRadius) {
  const Models models = read_models("ubq_xray_46");
  const Windows windows(37, test_support::centred_window(models[0], 20, 17));
  expect_clean(check_windows(windows, {1e-3f, 0.5f, 1.0f}), "identical windows");
  for (auto path : supported_paths()) {
    const WithinRadius kernel(pointers(windows), 17, 0.5f, path);
    EXPECT_EQ(kernel.row(36).size(), 36u) << name_of(path);
  }
}

// Radii equal to pairs' rounded distances: those pairs lie exactly on the
// radius, inside it, and outside the float below it.
TEST(WithinRadius, PairsExactlyOnTheRadiusAreInside) {
  const Models models = read_models("ubq_nmr_398");
  Windows windows;
  for (std::size_t m = 0; m < 60; ++m) windows.push_back(test_support::centred_window(models[m], 30, 17));
  const std::vector<const float*> structures = pointers(windows);
  const RowRmsd exact(structures, 17);
  std::vector<double> rmsds(exact.buffer_size());
  exact.row(59, rmsds.data());
  for (std::size_t i : {0u, 7u, 23u, 41u, 58u}) {
    const float radius = static_cast<float>(rmsds[i]);
    const float below = std::nextafter(radius, 0.0f);
    SCOPED_TRACE("pair " + std::to_string(i) + ", 59 at " + std::to_string(radius));
    expect_clean(check_windows(windows, {radius, below}), "on the radius");
    for (auto path : supported_paths()) {
      const std::vector<int> on = WithinRadius(structures, 17, radius, path).row(59);
      const std::vector<int> under = WithinRadius(structures, 17, below, path).row(59);
      EXPECT_NE(std::find(on.begin(), on.end(), static_cast<int>(i)), on.end()) << name_of(path);
      EXPECT_EQ(std::find(under.begin(), under.end(), static_cast<int>(i)), under.end()) << name_of(path);
    }
  }
}

TEST(WithinRadius, RadiiThatAreNotPositiveLeaveEveryPairToTheExactValue) {
  const Models models = read_models("ubq_xray_46");
  const Windows windows = windows_at(models, 5, 17);
  expect_clean(check_windows(windows, {0.0f, -1.0f, std::nanf("")}), "no positive radius");
}

TEST(WithinRadius, AskingForAPathTheProcessorLacksThrows) {
  const Windows windows(3, std::vector<float>(9, 0.0f));
  for (auto path : {WithinRadius::Path::avx2, WithinRadius::Path::avx512}) {
    if (!WithinRadius::supported(path)) {
      EXPECT_THROW(WithinRadius(pointers(windows), 3, 1.0f, path), std::exception);
    }
  }
  EXPECT_TRUE(WithinRadius::supported(WithinRadius::fastest_path()));
}

bool without_avx512(WithinRadius::Path path) { return path != WithinRadius::Path::avx512; }

// VARDELIN_SIMD forces a path by name; a name of no path, or of one the
// processor lacks (here a processor pretended to lack AVX-512), is refused
// with a text naming the value and what the processor has.
TEST(WithinRadius, ForcedPathsAreTakenOrRefused) {
  using Path = WithinRadius::Path;
  EXPECT_EQ(WithinRadius::chosen_path(nullptr, without_avx512), WithinRadius::fastest_path());
  EXPECT_EQ(WithinRadius::chosen_path("", without_avx512), WithinRadius::fastest_path());
  EXPECT_EQ(WithinRadius::chosen_path("portable", without_avx512), Path::portable);
  EXPECT_EQ(WithinRadius::chosen_path("avx2", without_avx512), Path::avx2);
  const struct {
    const char* value;
    const char* text;
  } refused[] = {
      {"avx512",
       "VARDELIN_SIMD=avx512: this processor lacks the instructions of the avx512 path (it has portable, avx2)"},
      {"AVX2", "VARDELIN_SIMD=AVX2 names no kernel path (portable, avx2 or avx512)"},
      {"sse", "VARDELIN_SIMD=sse names no kernel path (portable, avx2 or avx512)"},
  };
  for (const auto& c : refused) {
    try {
      WithinRadius::chosen_path(c.value, without_avx512);
      ADD_FAILURE() << c.value << " was taken";
    } catch (const UnavailablePath& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  for (Path path : {Path::avx2, Path::avx512}) {
    if (!WithinRadius::supported(path)) {
      EXPECT_THROW(WithinRadius::chosen_path(WithinRadius::name_of(path), WithinRadius::supported), UnavailablePath);
    }
  }
}

}  // namespace
