/*
 * Hashes the gamma tables built from a grid of at least 1000 entries and compares the result with
 * one stored fingerprint.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "../support/gamma_tables.h"

TEST(GammaGrid, TablesHaveTheFingerprintOfTheCorrectlyRoundedPower) {
  const auto grid = test::gamma_grid();
  ASSERT_GE(grid.size(), 1000u);
  const std::uint64_t got = test::fnv1a(test::gamma_tables(grid));
  EXPECT_EQ(got, test::kGammaGridFingerprint)
      << "fingerprint 0x" << std::hex << got;
}
