/*
 * Checks that a position's outcome survives the trip through encode and decode, that damaged bytes
 * are refused, and that a captured fatal report reaches its catcher unaltered. The third test
 * nests handlers around fatal_exit to show which of them can see the failure.
 */
#include "distributed/PositionOutcome.hh"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/fatal.hh"

namespace {

TEST(PositionOutcome, ClustersAndFailuresComeBackAsTheyWereSent) {
  PositionOutcome clusters;
  clusters.item = 41;
  clusters.clusters.clusters = {{0, {"m2", "m10", "m1"}}, {1, {"m3"}}, {2, {""}}};
  clusters.clusters.distance2center = {{"m2", 0.0f}, {"m10", 0.7071068f}, {"m1", 1.0f}, {"m3", 0.0f}, {"", 0.0f}};
  PositionOutcome failure;
  failure.item = 7;
  failure.failure = "src/Residue 606 # fragments for clustering is less than required.";
  failure.announced = true;
  for (const PositionOutcome& outcome : {clusters, failure, PositionOutcome{}}) {
    EXPECT_EQ(decode(encode(outcome)), outcome);
  }
}

TEST(PositionOutcome, BytesCutShortOrWithMoreAreRefused) {
  PositionOutcome outcome;
  outcome.clusters.clusters = {{0, {"model_0001", "model_0002"}}};
  outcome.clusters.distance2center = {{"model_0001", 0.0f}, {"model_0002", 0.5f}};
  const std::string bytes = encode(outcome);
  // Tries each proper prefix, from no bytes up to one byte short, so that no field boundary can
  // pass for the end of the data.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_THROW(decode(bytes.substr(0, size)), std::runtime_error) << size;
  }
  EXPECT_THROW(decode(bytes + "x"), std::runtime_error);
}

TEST(FatalCapture, HoldsTheFirstReportThroughTheHandlersOnItsWay) {
  std::string held;
  try {
    const FatalCapture capture;
    try {
      try {
        fatal_exit("src/FragmentCluster 131 error in distance matrix.");
      } catch (const std::exception&) {
        fatal_exit("a handler of texts must not see it");
      }
    } catch (...) {
      // This handler does catch the failure and reports again, yet the first text must be the one
      // that arrives.
      fatal_exit("src/Residue 610 unknown error.");
    }
  } catch (const CapturedFatal& failure) {
    held = failure.report;
  }
  EXPECT_EQ(held, "src/FragmentCluster 131 error in distance matrix.");
}

}  // namespace
