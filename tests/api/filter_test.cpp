// Sharpen and blur: worked examples, and the shipped algorithms against
// the plain 25-tap form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "../support/images.h"
#include "../support/reference.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes spot(int w, int h, int x, int y, int v) {
  Bytes b(static_cast<std::size_t>(w * h), 0);
  b[y * w + x] = static_cast<std::uint8_t>(v);
  return b;
}

// A 7 x 7 image whose pixels hold centre, inner or outer by their ring
// about pixel (3, 3) (the larger of the distances across and down), and 0
// on the ring beyond, which a 5 x 5 kernel does not reach.
Bytes rings(int centre, int inner, int outer) {
  Bytes b(49);
  const int by_ring[] = {centre, inner, outer, 0};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) b[y * 7 + x] = static_cast<std::uint8_t>(by_ring[std::max(std::abs(x - 3), std::abs(y - 3))]);
  return b;
}

TEST(Convolution, SinglePixelOnBlack) {
  struct {
    bool blur;
    int v, passes;
    int centre, inner, outer;
  } cases[] = {{false, 255, 1, 255, 32, 0}, {true, 255, 1, 85, 11, 5},
               {true, 36, 1, 12, 1, 1},     {false, 20, 1, 20, 2, 0}};
  for (const auto& c : cases) {
    Bytes b = spot(7, 7, 3, 3, c.v);
    (c.blur ? gfxBlur : gfxSharpen)(b.data(), 7, 7, 1, c.passes);
    EXPECT_EQ(b, rings(c.centre, c.inner, c.outer)) << (c.blur ? "blur " : "sharpen ") << c.v;
  }
}

TEST(Convolution, TwoPasses) {
  Bytes b = spot(7, 7, 3, 3, 255);
  gfxBlur(b.data(), 7, 7, 1, 2);
  EXPECT_EQ(Bytes(b.begin() + 21, b.begin() + 28), (Bytes{2, 6, 11, 34, 11, 6, 2}));
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[48], 1);
  Bytes s = spot(7, 7, 3, 3, 255);
  gfxSharpen(s.data(), 7, 7, 1, 2);
  EXPECT_EQ(Bytes(s.begin() + 21, s.begin() + 28), (Bytes{0, 0, 74, 255, 74, 0, 0}));
  EXPECT_EQ(s[2 * 7 + 2], 62);
  EXPECT_EQ(s[4 * 7 + 4], 62);
}

TEST(Convolution, WrapsAtCornersAndMoreThanOnce) {
  Bytes b = spot(5, 5, 0, 0, 255);
  gfxSharpen(b.data(), 5, 5, 1, 1);
  Bytes want(25, 0);
  want[0] = 255;
  for (auto [x, y] : {std::pair{1, 0}, {4, 0}, {0, 1}, {1, 1}, {4, 1}, {0, 4}, {1, 4}, {4, 4}})
    want[y * 5 + x] = 32;
  EXPECT_EQ(b, want);
  Bytes two = {0, 0, 0, 0, 0, 0, 240, 240, 240, 240, 240, 240}, s = two;
  gfxBlur(two.data(), 6, 2, 1, 1);
  EXPECT_EQ(two, (Bytes{80, 80, 80, 80, 80, 80, 160, 160, 160, 160, 160, 160}));
  gfxSharpen(s.data(), 6, 2, 1, 1);
  EXPECT_EQ(s, Bytes(12, 120));
}

TEST(Convolution, FlatImagesOnePixelChannelsAndNoPasses) {
  for (auto filter : {&gfxBlur, &gfxSharpen}) {
    for (int bpp : {1, 3}) {
      Bytes flat(static_cast<std::size_t>(6 * 5 * bpp), 77), want = flat;
      filter(flat.data(), 6, 5, bpp, 3);
      EXPECT_EQ(flat, want);
    }
    Bytes one = {9, 8, 7};
    filter(one.data(), 1, 1, 3, 2);
    EXPECT_EQ(one, (Bytes{9, 8, 7}));
    Bytes four;
    for (int i = 0; i < 12; ++i) four.insert(four.end(), {10, 20, 30, 40});
    filter(four.data(), 4, 3, 4, 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Bytes(four.begin() + 4 * i, four.begin() + 4 * i + 4), (Bytes{10, 20, 30, 0}));
    for (int passes : {0, -1}) {
      const Bytes img = test::random_bytes(30, 4);
      Bytes b = img;
      filter(b.data(), 10, 1, 3, passes);
      EXPECT_EQ(b, img);
    }
    const Bytes img = test::random_bytes(30, 4);
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 3}}) {
      test::Guarded g(img);
      filter(g.data(), w, h, 3, 1);
      EXPECT_EQ(g.image(), img);
      EXPECT_TRUE(g.guards_intact());
    }
  }
}

// A pass that changes nothing ends the loop: a huge count returns at once
// with the bytes of the passes that did change something.
TEST(Convolution, HugePassCountsStopOnceNothingChanges) {
  for (auto filter : {&gfxBlur, &gfxSharpen}) {
    Bytes flat(7 * 6 * 3, 90), want = flat;
    filter(flat.data(), 7, 6, 3, INT32_MAX);
    EXPECT_EQ(flat, want);
    Bytes alpha, once;
    for (int i = 0; i < 7 * 6; ++i) alpha.insert(alpha.end(), {10, 20, 30, 99});
    once = alpha;
    filter(alpha.data(), 7, 6, 4, INT32_MAX);  // the first pass clears channel 3, then no change
    filter(once.data(), 7, 6, 4, 1);
    EXPECT_EQ(alpha, once);
    Bytes small(5 * 2, 40), small_want = small;  // through the scratch image
    filter(small.data(), 5, 2, 1, INT32_MAX);
    EXPECT_EQ(small, small_want);
  }
}

TEST(Convolution, DifferentialAgainstTheTwentyFiveTaps) {
  // One to twelve rows (the ring of kept rows meets every height), rows
  // around the vector widths (64 bytes and a few more or less, at every
  // start in a cache line as the rows go down), and rows filtered in more
  // than one piece (683 pixels of 3 bytes: one byte past one piece); long
  // rows of fewer than five, taken in strips of columns (the last of two or
  // three pixels, or one pixel longer than the others).
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {4, 4}, {5, 6}, {13, 9},
                                       {33, 5}, {70, 3}, {21, 8}, {6, 11}, {17, 12}, {40, 2},
                                       {11, 10}, {64, 6}, {31, 7}, {97, 5}, {683, 5}, {1400, 5},
                                       {2100, 6}, {8195, 1}, {4098, 2}, {12289, 3}, {4099, 4}};
  int seed = 100;
  for (auto [w, h] : sizes) {
    for (int bpp = 1; bpp <= 5; ++bpp) {
      for (int passes = 1; passes <= 3; ++passes) {
        const Bytes img = test::random_bytes(static_cast<std::size_t>(w * h * bpp), ++seed);
        for (bool blur : {false, true}) {
          test::Guarded g(img);
          (blur ? gfxBlur : gfxSharpen)(g.data(), w, h, bpp, passes);
          Bytes want = img;
          ref::convolve(blur, want.data(), w, h, bpp, passes);
          EXPECT_EQ(g.image(), want) << (blur ? "blur " : "sharpen ") << w << "x" << h << " bpp "
                                     << bpp << " passes " << passes;
          EXPECT_TRUE(g.guards_intact());
        }
      }
    }
  }
}

// Rows of a few pixels, down the planes of strips of 2048 rows: widths 1
// (one byte a pixel) to 17 (wrapped more than once under 5), odd heights
// from 1 to past two strips, 1 to 4 bytes per pixel (the fourth cleared);
// rows of 3 bytes, widened to 4 and back, past a strip.
TEST(Convolution, NarrowImagesThroughPlanes) {
  struct Shape {
    int width, height, bpp;
  };
  const Shape shapes[] = {{1, 2049, 1}, {1, 3, 1}, {2, 1, 1}, {2, 3, 3}, {3, 5, 4}, {4, 7, 1}, {5, 2049, 3}, {7, 9, 2}, {8, 4097, 1},
                          {9, 11, 4}, {15, 13, 3}, {9, 2051, 2}, {16, 2051, 1}, {17, 3, 3}, {3, 2047, 4},
                          {3, 2053, 1}};
  int seed = 700;
  for (const Shape& s : shapes)
    for (int passes : {1, 2}) {
      const Bytes img = test::random_bytes(static_cast<std::size_t>(s.width * s.height * s.bpp), ++seed);
      for (bool blur : {false, true}) {
        test::Guarded g(img);
        (blur ? gfxBlur : gfxSharpen)(g.data(), s.width, s.height, s.bpp, passes);
        Bytes want = img;
        ref::convolve(blur, want.data(), s.width, s.height, s.bpp, passes);
        EXPECT_EQ(g.image(), want) << (blur ? "blur " : "sharpen ") << s.width << "x" << s.height << "x" << s.bpp
                                   << " passes " << passes;
        EXPECT_TRUE(g.guards_intact());
      }
    }
}

}  // namespace
