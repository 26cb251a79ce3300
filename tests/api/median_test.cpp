// The median filters: the worked examples, the argument checks, and the
// shipped kernels against the plain per-pixel-histogram form.
#include <gtest/gtest.h>

#include <vector>

#include "../support/images.h"
#include "../support/reference.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Median, Examples) {
  // Salt and pepper disappear.
  Bytes sp(25, 100);
  sp[6] = 255;
  sp[18] = 0;
  Bytes sp8 = sp;
  gfxMedianFilter(sp.data(), 5, 5, 1, 3);
  gfxMedianFilter8Bit(sp8.data(), 5, 5, 3);
  EXPECT_EQ(sp, Bytes(25, 100));
  EXPECT_EQ(sp8, Bytes(25, 100));
  // 0..24 once each: the window is the whole image.
  Bytes ramp(25);
  for (int i = 0; i < 25; ++i) ramp[i] = static_cast<std::uint8_t>(i);
  Bytes five = ramp, four = ramp;
  gfxMedianFilter8Bit(five.data(), 5, 5, 5);
  gfxMedianFilter8Bit(four.data(), 5, 5, 4);
  EXPECT_EQ(five, Bytes(25, 12));
  EXPECT_EQ(four, Bytes(25, 8));
  // Wrapping more than once.
  Bytes small = {10, 20, 30, 40};
  gfxMedianFilter8Bit(small.data(), 2, 2, 3);
  EXPECT_EQ(small, (Bytes{30, 30, 20, 20}));
  // Channels are independent.
  Bytes rgb;
  for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {200, 0, 0});
  for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {0, 200, 0});
  rgb.insert(rgb.end(), {0, 0, 200});
  gfxMedianFilter(rgb.data(), 3, 3, 3, 3);
  EXPECT_EQ(rgb, Bytes(27, 0));
}

TEST(Median, Lines) {
  auto lines = [](int thickness) {
    Bytes b(49, 0);
    for (int t = 0; t < thickness; ++t)
      for (int x = 0; x < 7; ++x) b[(3 + t) * 7 + x] = 255;
    return b;
  };
  Bytes one = lines(1);
  gfxMedianFilter8Bit(one.data(), 7, 7, 3);
  EXPECT_EQ(one, Bytes(49, 0));
  Bytes two = lines(2);
  gfxMedianFilter8Bit(two.data(), 7, 7, 3);
  EXPECT_EQ(two, lines(2));
  for (int ws : {4, 5}) {
    Bytes t = lines(2);
    gfxMedianFilter8Bit(t.data(), 7, 7, ws);
    EXPECT_EQ(t, Bytes(49, 0)) << ws;
  }
}

TEST(Median, ChecksInOrder) {
  const Bytes img = test::random_bytes(48, 8);
  test::WarningSpy spy;
  for (int ws : {2, 1, 0, -3}) {
    Bytes a = img, b = img;
    gfxMedianFilter(a.data(), 4, 4, 3, ws);
    gfxMedianFilter8Bit(b.data(), 4, 4, ws);
    EXPECT_EQ(a, img);
    EXPECT_EQ(b, img);
  }
  EXPECT_EQ(spy.count(), 0);
  Bytes c = img;
  gfxMedianFilter(c.data(), 4, 3, 4, 1);  // depth before window
  EXPECT_EQ(c, img);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.last().text, "No support for 32-bit bitmap images... Exiting");
  gfxMedianFilter(nullptr, 4, 3, 4, 3);
  gfxMedianFilter8Bit(nullptr, 4, 3, 3);
  EXPECT_EQ(spy.count(), 1);
  Bytes zero = img, three = img;
  gfxMedianFilter(zero.data(), 4, 4, 0, 3);
  gfxMedianFilter(three.data(), 4, 4, 3, 3);
  EXPECT_EQ(zero, three);
}

TEST(Median, DifferentialAgainstPerPixelHistograms) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 5}, {7, 4}, {9, 9}, {11, 9}, {40, 3}, {1000, 4}, {70, 30}, {300, 27}};
  int seed = 500;
  for (auto [w, h] : sizes) {
    for (int bpp = 1; bpp <= 3; ++bpp) {
      for (int ws : {2, 3, 4, 5, 6, 7, 8, 9, 12, 25}) {
        const Bytes img = test::random_bytes(static_cast<std::size_t>(w * h * bpp), ++seed);
        test::Guarded g(img);
        gfxMedianFilter(g.data(), w, h, bpp, ws);
        Bytes want = img;
        ref::median(want.data(), w, h, bpp, ws);
        EXPECT_EQ(g.image(), want) << w << "x" << h << " bpp " << bpp << " window " << ws;
        EXPECT_TRUE(g.guards_intact());
        if (bpp == 1) {
          test::Guarded e(img);
          gfxMedianFilter8Bit(e.data(), w, h, ws);
          EXPECT_EQ(e.image(), want) << "8-bit " << w << "x" << h << " window " << ws;
        }
      }
    }
  }
}

TEST(Median, HugeWindowsCountEveryPositionIn64Bits) {
  // Windows far larger than the image, up to squares beyond 32 bits.
  const std::pair<int, int> sizes[] = {{3, 2}, {5, 4}, {1, 3}};
  int seed = 900;
  for (auto [w, h] : sizes) {
    for (int ws : {101, 1000, 46340, 46341, 65536, 123457, 2147483647}) {
      const Bytes img = test::random_bytes(static_cast<std::size_t>(w * h * 2), ++seed);
      Bytes got = img, want = img;
      gfxMedianFilter(got.data(), w, h, 2, ws);
      ref::median(want.data(), w, h, 2, ws);
      EXPECT_EQ(got, want) << w << "x" << h << " window " << ws;
    }
  }
}

}  // namespace
