// The kernel table in use is the one asked for, and the one the library
// chose on its own is the one expected.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../src/frame/cpu.h"
#include "../../src/frame/dispatch.h"
#include "../../src/neighbourhood/median/median.h"
#include "../support/level_sweep.h"

namespace {

using tavrelo::Level;

TEST(Dispatch, ActiveLevelIsTheSweptOne) {
  EXPECT_EQ(tavrelo::active_level(), test::swept_level());
}

// The medians take the separable networks up to the swept level's own
// limit and the column histograms past it (the median suites check both
// sides' bytes at every level).
TEST(Dispatch, MedianNetworksUpToTheLevelsLimit) {
  const tavrelo::MedianKernels& k = tavrelo::median_kernels();
  const int most = tavrelo::most_network_window(test::swept_level());
  for (int w = 10; w <= tavrelo::kMostNetworkWindow; ++w) EXPECT_EQ(k.rank_rows(w) > 0, w <= most) << w;
}

// VBMI is the processor's where the AVX-512 level runs, but in the step
// that withholds it.
TEST(Dispatch, VbmiAsTheProcessorHasItUnlessWithheld) {
  const bool has = tavrelo::best_level() == Level::Avx512 && (tavrelo::read_cpu().leaf7_ecx & bit_AVX512VBMI) != 0;
  EXPECT_EQ(tavrelo::has_vbmi(), has && !test::vbmi_withheld());
}

// A failure says at which level it happened, whatever banner came before.
TEST(Dispatch, FailuresNameTheirLevel) {
  EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "bytes differ",
                          std::string("at level ") + tavrelo::level_name(test::swept_level()));
}

TEST(Dispatch, LibraryHonoursTheCap) {
  Level cap;
  const Level best = tavrelo::best_level();
  const Level want = test::level_capped(cap) && cap < best ? cap : best;
  EXPECT_EQ(test::level_chosen_by_library(), want)
      << "chose " << tavrelo::level_name(test::level_chosen_by_library()) << ", expected "
      << tavrelo::level_name(want);
}

// On an emulated processor (make test-emulated) the level the library must
// choose there, from TAVRELO_EXPECT_LEVEL: an instruction above the chosen
// level then stops the whole run.
TEST(Dispatch, ChoosesTheExpectedLevel) {
  const char* expected = std::getenv("TAVRELO_EXPECT_LEVEL");
  if (!expected) GTEST_SKIP() << "TAVRELO_EXPECT_LEVEL names no level";
  EXPECT_STREQ(tavrelo::level_name(tavrelo::best_level()), expected);
  EXPECT_STREQ(tavrelo::level_name(test::level_chosen_by_library()), expected);
}

TEST(Dispatch, LevelNames) {
  Level l;
  EXPECT_TRUE(tavrelo::parse_level("sse2", l) && l == Level::Sse2);
  EXPECT_TRUE(tavrelo::parse_level("ssse3", l) && l == Level::Ssse3);
  EXPECT_TRUE(tavrelo::parse_level("avx2", l) && l == Level::Avx2);
  EXPECT_TRUE(tavrelo::parse_level("avx512", l) && l == Level::Avx512);
  EXPECT_FALSE(tavrelo::parse_level("scalar", l));
  EXPECT_FALSE(tavrelo::select_level_for_tests(static_cast<Level>(tavrelo::kLevels)));
}

}  // namespace
