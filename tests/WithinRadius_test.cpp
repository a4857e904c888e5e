#include "kernels/WithinRadius.hh"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/Workers.hh"
#include "kernels/RowRmsd.hh"
#include "kernels/WithinRadiusSimd.hh"
#include "support/ca_coordinates.hh"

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

std::string name_of(WithinRadius::Path path) {
  switch (path) {
    case WithinRadius::Path::avx2:
      return "avx2";
    case WithinRadius::Path::avx512:
      return "avx512";
    default:
      return "portable";
  }
}

// What one set of windows showed: pairs seen, pairs whose fast_rmsd left the
// bounds or whose decision differed from the exact one.
struct Findings {
  std::size_t pairs = 0;
  std::size_t outside_bounds = 0;
  std::size_t wrong_decisions = 0;
  std::size_t wrong_distances = 0;
  std::string first_fault;
};

// Checks every pair of the windows: fast_rmsd (through RowRmsd, equal to it
// bit for bit) lies within the bounds of every path, including the two-block
// kernel, and every path's rows at each radius are the pairs whose rounded
// fast_rmsd is within it.
Findings check_windows(const Windows& windows, const std::vector<float>& radii) {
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
  std::vector<double> rmsds(exact.buffer_size()), low(windows.size()), high(windows.size());
  const auto fault = [&](const std::string& text) {
    if (findings.first_fault.empty()) findings.first_fault = text;
  };
  for (std::size_t j = 1; j < windows.size(); ++j) {
    exact.row(j, rmsds.data());
    findings.pairs += j;
    for (const WithinRadius& kernel : kernels[0])
      for (auto stage : {WithinRadius::Stage::first_step, WithinRadius::Stage::refined}) {
        kernel.bounds(j, stage, low.data(), high.data());
        for (std::size_t i = 0; i < j; ++i)
          if (!(low[i] <= rmsds[i] && rmsds[i] <= high[i])) {
            ++findings.outside_bounds;
            fault(name_of(kernel.path()) + ": pair " + std::to_string(i) + ", " + std::to_string(j) + " at " +
                  std::to_string(rmsds[i]) + " outside [" + std::to_string(low[i]) + ", " + std::to_string(high[i]) +
                  "]");
          }
      }
    for (std::size_t r = 0; r < radii.size(); ++r) {
      std::vector<int> expected;
      for (std::size_t i = 0; i < j; ++i)
        if (radii[r] >= static_cast<float>(rmsds[i])) expected.push_back(static_cast<int>(i));
      for (const WithinRadius& kernel : kernels[r])
        if (kernel.row(j) != expected) {
          ++findings.wrong_decisions;
          fault(name_of(kernel.path()) + ": row " + std::to_string(j) + " at radius " + std::to_string(radii[r]));
        }
    }
    const std::size_t i = j / 2;
    if (kernels[0][0].distance(i, j) != static_cast<float>(rmsds[i])) ++findings.wrong_distances;
  }
  return findings;
}

void expect_clean(const Findings& findings, const std::string& what) {
  EXPECT_EQ(findings.outside_bounds, 0u) << what << ": " << findings.first_fault;
  EXPECT_EQ(findings.wrong_decisions, 0u) << what << ": " << findings.first_fault;
  EXPECT_EQ(findings.wrong_distances, 0u) << what;
}

Windows windows_at(const std::vector<std::vector<test_support::Point>>& models, std::size_t first, std::size_t length) {
  Windows windows;
  for (const auto& ca : models) windows.push_back(test_support::centred_window(ca, first, length));
  return windows;
}

// Every pair of every position of every shared ensemble, at window lengths 9,
// 17 and 25: fast_rmsd within the bounds, and identical decisions on every
// path at radii 0.5, 1 and 2. Positions run on all worker threads.
TEST(WithinRadiusLong, EveryPairOfTheRealEnsemblesLiesWithinItsBounds) {
  const std::vector<std::string> sets = {"ubq_xray_46",    "a3y_nmr_32",  "ubq_nmr_398",
                                         "ctf_decoys_629", "cypa_md_753", "dsbe_af2_1136"};
  for (const std::string& set : sets) {
    std::vector<std::vector<test_support::Point>> models;
    for (const auto& file : test_support::model_files(set)) models.push_back(test_support::read_ca(file));
    ASSERT_FALSE(models.empty()) << set;
    for (std::size_t length : {9u, 17u, 25u}) {
      const std::size_t positions = models[0].size() >= length ? models[0].size() - length + 1 : 0;
      std::mutex merge;
      Findings all;
      for_each_item(positions, [&](std::size_t first) {
        const Findings findings = check_windows(windows_at(models, first, length), {0.5f, 1.0f, 2.0f});
        const std::lock_guard<std::mutex> lock(merge);
        all.pairs += findings.pairs;
        all.outside_bounds += findings.outside_bounds;
        all.wrong_decisions += findings.wrong_decisions;
        all.wrong_distances += findings.wrong_distances;
        if (all.first_fault.empty() && !findings.first_fault.empty())
          all.first_fault = "position " + std::to_string(first) + ": " + findings.first_fault;
      });
      expect_clean(all, set + ", length " + std::to_string(length));
      EXPECT_GT(all.pairs, 0u);
    }
  }
}

}  // namespace
