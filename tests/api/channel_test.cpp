// Channel copy and template pass.
#include <gtest/gtest.h>

#include <vector>

#include "../support/images.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives 10, 20, 30 and so on, so a copied byte shows which source offset it came from; n stays at
// 25 or below, since 26 * 10 no longer fits a byte.
Bytes tens(int n) {
  Bytes b;
  for (int i = 1; i <= n; ++i) b.push_back(static_cast<std::uint8_t>(10 * i));
  return b;
}

// With more than one pixel the final one is not copied: 2 x 2 at 3 bytes takes offsets 0, 3 and 6
// (10, 40, 70) and leaves the fourth entry alone. A lone pixel is copied, and depth 0 acts as 3.
TEST(CopyTo8Bit, Examples) {
  struct {
    int w, h, bpp;
    Bytes pixels, target;
  } cases[] = {
      {2, 2, 3, tens(12), {10, 40, 70, 99}},
      {2, 2, 0, tens(12), {10, 40, 70, 99}},
      {1, 1, 3, {7, 8, 9}, {7, 99, 99, 99}},
      {6, 1, 2, tens(12), {10, 30, 50, 70, 90, 99}},
      {3, 1, 4, tens(12), {10, 50, 99}},
  };
  test::WarningSpy spy;
  for (const auto& c : cases) {
    // The fill of 99 occurs in no source here, so a surviving 99 marks an entry that was not
    // written.
    test::Guarded target(Bytes(c.target.size(), 99));
    test::Guarded pixels(c.pixels);
    gfxCopyTo8Bit(target.data(), pixels.data(), c.w, c.h, c.bpp);
    EXPECT_EQ(target.image(), c.target) << c.w << "x" << c.h << " bpp " << c.bpp;
    EXPECT_EQ(pixels.image(), c.pixels);
    EXPECT_TRUE(target.guards_intact() && pixels.guards_intact());
  }
  EXPECT_EQ(spy.count(), 0);
}

TEST(CopyTo8Bit, ChecksInOrder) {
  Bytes target(4, 99), pixels = tens(12);
  test::WarningSpy spy;
  // Depth 1 would warn, so a count still at 0 shows that the null tests come before the depth
  // check.
  gfxCopyTo8Bit(nullptr, pixels.data(), 2, 2, 1);
  gfxCopyTo8Bit(target.data(), nullptr, 2, 2, 1);
  EXPECT_EQ(spy.count(), 0);
  for (int bpp : {1, -1}) {
    gfxCopyTo8Bit(target.data(), pixels.data(), 2, 2, bpp);
    EXPECT_EQ(target, Bytes(4, 99));
  }
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.last().text, "Only 16-bit and higher color images supported... Exiting");
}

// Byte 1 of each pixel is halved, rounding down (201 gives 100), and bytes from 3 on are cleared;
// the final pixel is included.
TEST(BasicTemplate, Examples) {
  struct {
    int w, h, bpp;
    Bytes before, after;
  } cases[] = {
      {2, 1, 3, {10, 20, 30, 0, 255, 7}, {10, 10, 30, 0, 127, 7}},
      {1, 1, 4, {10, 201, 30, 255}, {10, 100, 30, 0}},
      {3, 1, 1, {1, 2, 3}, {1, 2, 3}},
      {2, 1, 2, {9, 201, 8, 1}, {9, 100, 8, 0}},
      {1, 2, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 1, 3, 0, 0, 6, 3, 8, 0, 0}},
      {0, 5, 3, {10, 20, 30}, {10, 20, 30}},
      {5, 0, 3, {10, 20, 30}, {10, 20, 30}},
      {1, 1, 0, {10, 20, 30}, {10, 20, 30}},
      {1, 1, -3, {10, 20, 30}, {10, 20, 30}},
  };
  for (const auto& c : cases) {
    for (std::int32_t reserved : {0, -1, 12345}) {
      // The pass works in place, so each reserved value needs a fresh copy, or byte 1 would be
      // halved again.
      test::Guarded p(c.before);
      GFXBASICTEMPLATE(p.data(), c.w, c.h, c.bpp, reserved);
      EXPECT_EQ(p.image(), c.after) << c.w << "x" << c.h << " bpp " << c.bpp;
      EXPECT_TRUE(p.guards_intact());
    }
  }
}

}  // namespace
