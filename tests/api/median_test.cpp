// The median filters: the worked examples, the argument checks, and the
// shipped kernels against the plain per-pixel-histogram form.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "../../src/neighbourhood/median/networks.h"
#include "../support/images.h"
#include "../support/median_shapes.h"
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

// Random bytes, or bytes of `levels` values only: ties on every side; or
// with levels 0, a slope with a little noise in the top half and noise
// below, where the medians stay put for runs of steps and then move at
// every step.
Bytes image(int w, int h, int bpp, int seed, int levels = 256) {
  Bytes b = test::random_bytes(static_cast<std::size_t>(w) * h * bpp, static_cast<std::uint64_t>(seed));
  if (levels == 0) {
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bpp; ++c) {
          std::uint8_t& v = b[(static_cast<std::size_t>(y) * w + x) * bpp + c];
          v = static_cast<std::uint8_t>((x + 2 * y + 40 * c) * 200 / (w + 2 * h + 80) + v % 5);
        }
  } else if (levels < 256) {
    for (auto& v : b) v = static_cast<std::uint8_t>(v % levels * (255 / (levels - 1)));
  }
  return b;
}

// Both exports against the plain reference on one image, every byte, and
// nothing written outside it.
void expect_plain(int w, int h, int bpp, int ws, int seed, int levels = 256) {
  const Bytes img = image(w, h, bpp, seed, levels);
  Bytes want = img;
  ref::median(want.data(), w, h, bpp, ws);
  test::Guarded g(img);
  gfxMedianFilter(g.data(), w, h, bpp, ws);
  EXPECT_EQ(g.image(), want) << w << "x" << h << "x" << bpp << " window " << ws << " levels " << levels;
  EXPECT_TRUE(g.guards_intact());
  if (bpp == 1) {
    test::Guarded e(img);
    gfxMedianFilter8Bit(e.data(), w, h, ws);
    EXPECT_EQ(e.image(), want) << "8-bit " << w << "x" << h << " window " << ws;
  }
}

// The same where the reference is too slow for every byte: the first,
// middle and last rows (of very long rows every 997th pixel).
void expect_rows(int w, int h, int bpp, int ws, int seed, int levels = 256) {
  const Bytes img = image(w, h, bpp, seed, levels);
  test::Guarded g(img);
  gfxMedianFilter(g.data(), w, h, bpp, ws);
  EXPECT_TRUE(g.guards_intact());
  const Bytes got = g.image();
  int bad = 0;
  auto check = [&](int x, int y) {
    for (int c = 0; c < bpp && bad < 5; ++c) {
      const std::uint8_t want = ref::median_at(img.data(), w, h, bpp, ws, x, y, c);
      const std::uint8_t have = got[(static_cast<std::size_t>(y) * w + x) * bpp + c];
      if (have != want) {
        ++bad;
        ADD_FAILURE() << w << "x" << h << "x" << bpp << " window " << ws << " at (" << x << ", " << y
                      << ") channel " << c << ": " << int{have} << ", want " << int{want};
      }
    }
  };
  const int step = w > 4000 ? 997 : 1;
  for (int y : {0, h / 2, h - 1})
    for (int x = 0; x < w; x += step) check(x, y);
}

TEST(Median, DifferentialAgainstPerPixelHistograms) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 5}, {7, 4}, {9, 9}, {11, 9}, {40, 3}, {1000, 4}, {70, 30}, {300, 27}};
  int seed = 500;
  for (auto [w, h] : sizes)
    for (int bpp = 1; bpp <= 3; ++bpp)
      for (int ws : {2, 3, 4, 5, 6, 7, 8, 9, 12, 25}) expect_plain(w, h, bpp, ws, ++seed);
}

// Rows of a few pixels, down the planes of strips of 2048 rows, and lines
// along their sorting networks: widths 1 to 17 and two wider, odd heights
// from shorter than the window to past two strips, the window wider than
// the rows (their columns repeated), every network window and the first
// of the column histograms; ties.
TEST(Median, NarrowImagesThroughPlanes) {
  struct Shape {
    int width, height, bpp;
  };
  const Shape shapes[] = {{1, 4097, 3}, {1, 45, 1}, {2, 9, 1}, {3, 5, 3}, {4, 7, 1}, {5, 3, 3}, {7, 33, 1}, {8, 21, 3}, {2, 2051, 2},
                          {3, 4099, 1}, {9, 15, 2}, {15, 11, 3}, {16, 2049, 1}, {17, 13, 3}, {6, 2047, 3}, {23, 37, 1}, {11, 2049, 3}};
  int seed = 9000, turn = 0;
  for (const Shape& s : shapes)
    for (int ws = 3; ws <= tavrelo::kMostNetworkWindow + 1; ++ws, ++turn)
      if (s.height < 100 || ws % 4 == turn % 4) expect_plain(s.width, s.height, s.bpp, ws, ++seed, turn % 5 == 0 ? 3 : 256);
}

// The networks of windowSize 3 to 9: rows of 1 byte to past several chunks
// of 1024, around the 16- and 32-byte vectors and the two and three
// vectors whose windows wrap at the row's ends (windowSize 3); 1 row to
// past the ring of 2h + 4 copies, in groups of four rows and less; ties.
TEST(Median, NetworksAtVectorChunkAndRingEdges) {
  const int bytes[] = {1, 5, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 66, 67, 96, 97, 130, 511, 512, 513, 1023, 1024, 1025, 1027, 2049, 4110};
  const int heights[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 21};
  int seed = 2000, turn = 0;
  for (int ws = 3; ws <= 9; ++ws)
    for (int bpp = 1; bpp <= 3; ++bpp)
      for (int n : bytes)
        for (int k = 0; k < 2; ++k, ++turn) {
          const int w = n / bpp > 0 ? n / bpp : 1;
          expect_plain(w, heights[turn % 13], bpp, ws, ++seed, turn % 3 == 0 ? 3 : 256);
        }
}

// The separable networks of windowSize 10 up to the column histograms:
// rows around the vectors (16, 32, 64 bytes), the chunks of 512 bytes and
// their margins, narrower than the window; heights around the groups of
// four and eight rows and the ring of copies; few levels for ties.
TEST(Median, SeparableNetworksAtChunkAndRingEdges) {
  const int bytes[] = {1, 17, 40, 63, 64, 65, 127, 300, 511, 512, 513, 700, 1023, 1100};
  const int heights[] = {1, 3, 5, 8, 9, 12, 17, 26, 29, 31, 40};
  int seed = 6000, turn = 0;
  for (int ws = 10; ws <= tavrelo::kMostNetworkWindow + 1; ++ws)
    for (int bpp = 1; bpp <= 3; ++bpp)
      for (int k = 0; k < 5; ++k, ++turn) {
        const int n = bytes[turn % 14], w = n / bpp > 0 ? n / bpp : 1;
        expect_plain(w, heights[turn % 11], bpp, ws, ++seed, turn % 4 == 0 ? 3 : 256);
      }
}

// Column histograms from windowSize 10: several strips (a strip holds 2
// MiB of columns, 7710 of one byte per pixel, 2570 of three), of equal
// widths or one apart; images narrower or shorter than the window, and
// both; 1 and 2 rows.
TEST(Median, ColumnHistogramsAcrossStripsAndPeriods) {
  struct Case {
    int w, h, bpp, ws;
  } cases[] = {{7777, 9, 1, 17}, {2600, 17, 3, 16}, {4001, 12, 2, 11}, {333, 11, 3, 10},
               {30, 1, 3, 17},    {33, 2, 1, 31},   {400, 2, 2, 10},  {16000, 1, 1, 63},
               {20, 7, 3, 16},    {30, 12, 1, 17},  {12, 40, 2, 17},  {5, 3, 3, 12},
               {17, 17, 1, 17},   {16, 17, 3, 17},  {17, 16, 1, 17},  {64, 33, 3, 14},
               {100, 40, 1, 31},  {31, 31, 3, 31},  {40, 100, 1, 32}, {19, 23, 2, 63}};
  int seed = 3000;
  for (const Case& c : cases) {
    expect_plain(c.w, c.h, c.bpp, c.ws, ++seed);
    expect_plain(c.w, c.h, c.bpp, c.ws, ++seed, 2);
  }
}

// The columns' walk of windowSize 20 to 33, just above the networks: a
// row's steps that move a column (16 steps ahead of the window's run),
// split where the moving column wraps round the row, and those after;
// rows narrower than the window, than its run plus the columns moved
// ahead, and just past that, and two windows wide; heights around the
// window; a slope above noise (medians that stay, then move at every
// step), random bytes, two values.
TEST(Median, ColumnWalkAroundItsMovingColumns) {
  int seed = 9000, turn = 0;
  for (int ws = 20; ws <= 33; ++ws)
    for (int bpp = 1; bpp <= 3; ++bpp)
      for (int dw : {-1, 3, 17, 20, ws + 20}) {
        const int w = ws + dw, h = turn % 3 == 0 ? ws - 1 : turn % 3 == 1 ? ws + 2 : 2 * ws;
        expect_plain(w, h, bpp, ws, ++seed, turn % 3 == 2 ? 2 : turn % 3 == 1 ? 0 : 256);
        ++turn;
      }
}

// One strip with a window at most a quarter of the image's height writes
// the image in place, each output row held until its source has left the
// columns: the rows around the first h and the last h + 2, one or three
// bytes, a window wider than the image, the smallest height that takes
// this form.
TEST(Median, ColumnHistogramsInPlace) {
  struct Case {
    int w, h, bpp, ws;
  } cases[] = {{300, 60, 1, 11}, {61, 48, 3, 10}, {120, 97, 3, 17}, {12, 100, 2, 17}, {200, 130, 1, 31}};
  int seed = 3500;
  for (const Case& c : cases) expect_plain(c.w, c.h, c.bpp, c.ws, ++seed);
}

// Every form of the column histograms (support/median_shapes.h): passes
// down the rows and down the columns, whole periods across, the rows kept
// aside; on random bytes, two values, and a slope above noise.
TEST(Median, ColumnHistogramForms) {
  int seed = 5000;
  for (const test::MedianShape& s : test::kMedianShapes)
    for (int levels : {256, 2, 0}) expect_plain(s.width, s.height, s.bpp, s.window, ++seed, levels);
}

// Rows of 2 to 33 samples under windows from 21: every output's counts
// side by side and a pivot shared by the row (rows of up to four samples
// and a window's rows: one count per output), or past 31 samples the
// columns' walk; windows narrower than the row, around its width, about
// twice the height, and beyond both; odd heights, shorter and taller than
// the window; two values for ties, a slope above noise; and 255, whose
// outputs count up to 255^2 samples of one value.
TEST(Median, RowsOfAFewSamplesUnderLargeWindows) {
  const int heights[] = {13, 23, 29, 9};
  int seed = 8000, turn = 0;
  for (int w : {2, 3, 5, 7}) expect_plain(w, 7 + w, 1 + w % 3, 255, ++seed, w % 2 ? 2 : 0);
  for (int w = 2; w <= 33; ++w)
    for (int k = 0; k < 2; ++k, ++turn) {
      const int h = heights[turn % 4], bpp = 1 + turn % 3;
      const int windows[] = {21 + turn % 13, w + w / 2 + 1, 2 * h + 1 + turn % 3, 3 * (w > h ? w : h) + turn % 7};
      const int ws = windows[turn % 4] < 21 ? windows[turn % 4] + 21 : windows[turn % 4];
      expect_plain(w, h, bpp, ws, ++seed, turn % 5 == 0 ? 2 : turn % 5 == 1 ? 0 : 256);
    }
}

// Random shapes and windows against the reference: windows from 10 to
// past 256 (wider counts, the tracked medians), and around whole multiples
// of the image's width and height, where the window's run across or down
// is one, none, or all but one.
TEST(Median, RandomShapesAndWindows) {
  std::mt19937 rng(20);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 60; ++i) {
    const int w = 1 + pick(i % 4 == 0 ? 150 : 50), h = 1 + pick(i % 4 == 1 ? 150 : 50), bpp = 1 + pick(3);
    int ws;
    switch (i % 5) {
      case 0: ws = 10 + pick(40); break;
      case 1: ws = 250 + pick(20); break;
      case 2: ws = (1 + pick(4)) * w + pick(3) - 1; break;
      case 3: ws = (1 + pick(4)) * h + pick(3) - 1; break;
      default: ws = 10 + pick(700); break;
    }
    if (ws < 10) ws = 10 + pick(6);
    expect_plain(w, h, bpp, ws, 7000 + i, i % 3 == 0 ? 256 : i % 3 == 1 ? 2 : 0);
  }
}

// Lines, one row or one pixel wide, take one sliding histogram along
// them, the networks' windows too: lengths from one pixel to past a few
// windows, every window around the line's length and its multiples.
TEST(Median, OneRowOrOnePixelWide) {
  std::mt19937 rng(21);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 60; ++i) {
    const int n = 1 + pick(i % 3 == 0 ? 9 : 300), bpp = 1 + pick(3);
    int ws = i % 4 == 0 ? 3 + pick(7) : i % 4 == 1 ? (1 + pick(3)) * n + pick(3) - 1 : 3 + pick(600);
    if (ws < 3) ws = 3;
    const bool row = i % 2 == 0;
    expect_plain(row ? n : 1, row ? 1 : n, bpp, ws, 8000 + i, i % 3 == 1 ? 2 : 256);
  }
  // Across the networks' chunks of 16384 bytes, the last one shorter than
  // the window's reach, and a line as short as the window.
  int seed = 8100;
  for (int ws = 3; ws <= 9; ++ws)
    for (auto [n, bpp] : {std::pair<int, int>{16384 + 2, 1}, {(16384 + 5) / 3 + 1, 3}, {16388, 2}, {40000, 1}, {ws | 1, 2}})
      expect_plain(1, n, bpp, ws, ++seed, ws % 2 ? 256 : 3);
  // Past the networks, the sixteen sorted stretches of a chunk and its
  // tail of single pixels; a line as short as the window is all tail.
  for (int ws : {20, 33, 63})
    for (auto [n, bpp] : {std::pair<int, int>{1000, 1}, {701, 3}, {61, 2}, {ws | 1, 1}}) {
      expect_plain(1, n, bpp, ws, ++seed, ws % 2 ? 256 : 3);
      expect_plain(n, 1, bpp, ws, ++seed);
    }
  // Past the sorted stretches, a sliding count: just past them, an even
  // window, a wider one; lines as short as the window.
  for (auto [ws, n, bpp] : {std::tuple<int, int, int>{97, 250, 3}, {97, 97, 2}, {128, 330, 2}, {128, 129, 3}, {255, 262, 1}}) {
    expect_plain(1, n, bpp, ws, ++seed, ws % 2 ? 256 : 3);
    expect_plain(n, 1, bpp, ws, ++seed, 2);
  }
}

// Rows of two to four pixels and at least a window's rows, past the
// networks: one sliding count per output down the rows. Windows with a
// run of one column to all but one, even ones, the largest (counts near
// 255^2 of one value); heights of one window, a little more, and chunks
// of 16384 bytes crossed.
TEST(Median, RowsOfTwoToFourPixels) {
  struct Case {
    int w, h, bpp, ws;
  } cases[] = {{2, 21, 1, 21}, {2, 3000, 3, 21}, {3, 40, 2, 31}, {4, 33, 3, 33}, {4, 70, 1, 64},
               {3, 128, 1, 127}, {2, 255, 1, 254}, {2, 1400, 3, 41}};
  int seed = 8300;
  for (const Case& c : cases) expect_plain(c.w, c.h, c.bpp, c.ws, ++seed, c.ws > 200 ? 2 : 256);
}

TEST(Median, LargeWindowsOnLargerImages) {
  struct Case {
    int w, h, bpp, ws;
  } cases[] = {{400, 80, 3, 63},  {900, 70, 1, 63},  {300, 140, 3, 127}, {300, 270, 1, 255},
               {290, 258, 2, 256}, {60, 50, 1, 4001}, {300, 20, 3, 301}};
  int seed = 4000;
  for (const Case& c : cases) expect_rows(c.w, c.h, c.bpp, c.ws, ++seed);
}

// Windows around the switch to 16-bit column counts and past it, on rows
// wider than the window (the columns' walk with its moving columns, not
// whole periods across): 1, 2 and 3 bytes, odd widths and heights, random
// bytes (medians that move at most steps: the walk) and a slope above
// noise (medians that stay put: followed step by step).
TEST(Median, WideCountsAcrossTheWalk) {
  struct Case {
    int w, h, bpp, ws;
  } cases[] = {{301, 9, 1, 255}, {300, 7, 3, 256}, {263, 6, 2, 257}, {333, 5, 3, 257},
               {611, 5, 1, 301}, {1031, 3, 2, 513}, {1205, 3, 3, 1001}};
  int seed = 4100;
  for (const Case& c : cases)
    for (int levels : {256, 0}) expect_rows(c.w, c.h, c.bpp, c.ws, ++seed, levels);
}

TEST(Median, HugeWindowsCountEveryPositionIn64Bits) {
  // Windows far larger than the image, up to squares beyond 32 bits.
  const std::pair<int, int> sizes[] = {{3, 2}, {5, 4}, {1, 3}, {37, 23}};
  int seed = 900;
  for (auto [w, h] : sizes)
    for (int ws : {101, 1000, 46340, 46341, 65535, 65536, 123457, 2147483647})
      expect_plain(w, h, w == 37 ? 3 : 2, ws, ++seed);
  // Column histograms of a row this wide would not fit their bound: the
  // sliding histogram takes it.
  expect_rows(70000, 2, 1, 70001, ++seed);
}

}  // namespace
