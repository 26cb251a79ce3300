// The kernel table in use is the one asked for.
#include <gtest/gtest.h>

#include "../../src/frame/dispatch.h"
#include "../support/level_sweep.h"

namespace {

using tavrelo::Level;

TEST(Dispatch, ActiveLevelIsTheSweptOne) {
  EXPECT_EQ(tavrelo::active_level(), test::swept_level());
}

TEST(Dispatch, LibraryHonoursTheCap) {
  Level cap;
  const Level best = tavrelo::best_level();
  const Level want = test::level_capped(cap) && cap < best ? cap : best;
  EXPECT_EQ(test::level_chosen_by_library(), want)
      << "chose " << tavrelo::level_name(test::level_chosen_by_library()) << ", expected "
      << tavrelo::level_name(want);
}

TEST(Dispatch, LevelNames) {
  Level l;
  EXPECT_TRUE(tavrelo::parse_level("sse2", l) && l == Level::Sse2);
  EXPECT_TRUE(tavrelo::parse_level("ssse3", l) && l == Level::Ssse3);
  EXPECT_TRUE(tavrelo::parse_level("avx2", l) && l == Level::Avx2);
  EXPECT_FALSE(tavrelo::parse_level("scalar", l));
  EXPECT_FALSE(tavrelo::select_level_for_tests(static_cast<Level>(tavrelo::kLevels)));
}

}  // namespace
