/*
 * Checks that the shared data folder exists and contains its README.md.
 */
#include <gtest/gtest.h>
#include "support/test_support.hh"
TEST(Smoke, SharedDataIsThere) { EXPECT_TRUE(std::filesystem::exists(test_support::shared_data() / "README.md")); }
