// Greyscale and threshold: values, walks, checks, and the weighted formula
// against the extended-format evaluation on every byte triple.
#include <gtest/gtest.h>

#include <vector>

#include "../support/images.h"
#include "../support/reference.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Grey value of one triple: a 1 x 1 image of 3 bytes per pixel.
int grey(int b0, int b1, int b2, bool weighted) {
  Bytes p = {static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1),
             static_cast<std::uint8_t>(b2)};
  gfxGrayscale(p.data(), 1, 1, 3, weighted);
  // All three bytes must agree, so p[0] can stand for the whole pixel.
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
  return p[0];
}

TEST(Grayscale, Values) {
  // The plain column is the mean rounded down: 255, 255, 254 sums to 764 and gives 254. The
  // weighted column matches 0.299, 0.587 and 0.114 of b0, b1 and b2 rounded to nearest: 100, 150,
  // 200 gives 140.75, so 141. On paper 0, 100, 200 gives exactly 81.5, so the evaluation's tiny
  // error decides between 81 and 82.
  struct {
    int b0, b1, b2, weighted, plain;
  } cases[] = {{100, 150, 200, 141, 150}, {255, 255, 255, 255, 255}, {255, 255, 254, 255, 254},
               {128, 128, 128, 128, 128}, {255, 0, 0, 76, 85},       {0, 255, 0, 150, 85},
               {0, 0, 255, 29, 85},       {1, 1, 2, 1, 1},           {0, 0, 2, 0, 0},
               // The extended format decides: double precision would give 28, 82, 8.
               {0, 0, 250, 29, 83},       {0, 100, 200, 81, 100},    {0, 12, 4, 7, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(grey(c.b0, c.b1, c.b2, true), c.weighted) << c.b0 << "," << c.b1 << "," << c.b2;
    EXPECT_EQ(grey(c.b0, c.b1, c.b2, false), c.plain) << c.b0 << "," << c.b1 << "," << c.b2;
  }
  // Any non-zero weighted selects the weighted sum.
  Bytes p = {255, 0, 0};
  gfxGrayscale(p.data(), 1, 1, 3, -7);
  EXPECT_EQ(p[0], 76);
}

TEST(Grayscale, Walks) {
  // The last pixel of a longer image stays as it was: 7, 8, 9 is not averaged to 8.
  Bytes a = {100, 150, 200, 1, 1, 2, 7, 8, 9};
  gfxGrayscale(a.data(), 3, 1, 3, 0);
  EXPECT_EQ(a, (Bytes{150, 150, 150, 1, 1, 1, 7, 8, 9}));
  // At 2 bytes per pixel each step still reads and writes three bytes, so steps overlap. The first
  // turns 10, 20, 30 into 20s; the second starts at offset 2 and averages 20, 40, 50 to 36.
  Bytes b = {10, 20, 30, 40, 50, 60};
  gfxGrayscale(b.data(), 3, 1, 2, 0);
  EXPECT_EQ(b, (Bytes{20, 20, 36, 36, 36, 60}));
  Bytes c = {10, 20, 30, 40, 50, 60};
  gfxGrayscale(c.data(), 3, 1, 2, 1);
  EXPECT_EQ(c, (Bytes{18, 18, 35, 35, 35, 60}));
  // A one-pixel image of 2 bytes per pixel has no third byte: unchanged.
  test::Guarded d(Bytes{10, 20});
  gfxGrayscale(d.data(), 1, 1, 2, 1);
  EXPECT_EQ(d.image(), (Bytes{10, 20}));
  EXPECT_TRUE(d.guards_intact());
}

TEST(Grayscale, DepthWarningForAllButTwoAndThree) {
  for (int bpp : {0, 1, 4, -1}) {
    Bytes p = {10, 20, 30, 40, 50, 60, 70, 80};
    const Bytes before = p;
    test::WarningSpy spy;
    gfxGrayscale(p.data(), 2, 1, bpp, 1);
    EXPECT_EQ(p, before) << bpp;
    ASSERT_EQ(spy.count(), 1) << bpp;
    EXPECT_EQ(spy.last().text, "Only 24-bit color images supported... Exiting");
    EXPECT_EQ(spy.last().caption, "Error");
  }
  // A null image returns before the depth check, so depth 4 raises no warning here.
  test::WarningSpy spy;
  gfxGrayscale(nullptr, 2, 1, 4, 1);
  EXPECT_EQ(spy.count(), 0);
}

// Every one of the 16,777,216 triples against the extended-format
// evaluation; the double-precision evaluation must differ on exactly 6715
// of them, or this test would not be telling the two apart.
TEST(Grayscale, WeightedExhaustive) {
  const std::size_t n = std::size_t{1} << 24;
  // One pixel more than there are triples, because the walk leaves the last pixel unconverted;
  // that spare one is not compared.
  Bytes img(3 * (n + 1));
  for (std::size_t i = 0; i < n; ++i) {
    img[3 * i] = static_cast<std::uint8_t>(i >> 16);
    img[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    img[3 * i + 2] = static_cast<std::uint8_t>(i);
  }
  gfxGrayscale(img.data(), 65281, 257, 3, 1);  // n + 1 = 2^24 + 1 = 65281 x 257 pixels
  std::size_t wrong = 0, double_differs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned b0 = static_cast<unsigned>(i >> 16), b1 = (i >> 8) & 255, b2 = i & 255;
    const std::uint8_t want = ref::weighted_grey(b0, b1, b2);
    const std::uint8_t* got = &img[3 * i];
    if (got[0] != want || got[1] != want || got[2] != want) {
      // Reports only the first nine mismatches, while wrong goes on counting the rest.
      if (++wrong < 10) ADD_FAILURE() << b0 << "," << b1 << "," << b2 << " gives " << int(got[0]) << " not " << int(want);
    }
    double_differs += ref::weighted_grey_double(b0, b1, b2) != want;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(double_differs, 6715u);
}

TEST(MonoThreshold, Values) {
  auto run = [](std::int32_t threshold) {
    // The 257th byte is the last pixel, which the walk does not reach; dropping it leaves the 256
    // results to compare.
    Bytes p = test::ramp(257);
    gfxMonoThreshold(p.data(), 257, 1, 1, threshold);
    p.pop_back();
    return p;
  };
  auto above = [](int t) {  // 255 for v > t
    Bytes p(256);
    for (int v = 0; v < 256; ++v) p[v] = v > t ? 255 : 0;
    return p;
  };
  auto below = [](int t) {
    Bytes p(256);
    for (int v = 0; v < 256; ++v) p[v] = v < t ? 255 : 0;
    return p;
  };
  // The sign picks the direction and the low byte of the magnitude is the limit: 300 acts as 44
  // and -300 keeps values below 44. For -256 and INT32_MIN that byte is 0, and no value is below
  // 0.
  EXPECT_EQ(run(100), above(100));
  EXPECT_EQ(run(-100), below(100));
  EXPECT_EQ(run(0), above(0));
  EXPECT_EQ(run(-1), below(1));
  EXPECT_EQ(run(255), Bytes(256, 0));
  EXPECT_EQ(run(2147483647), Bytes(256, 0));
  EXPECT_EQ(run(256), above(0));
  EXPECT_EQ(run(300), above(44));
  EXPECT_EQ(run(-300), below(44));
  EXPECT_EQ(run(-256), Bytes(256, 0));
  EXPECT_EQ(run(INT32_MIN), Bytes(256, 0));
}

TEST(MonoThreshold, Walks) {
  test::WarningSpy spy;
  // Each byte is thresholded on its own, up to the start of the last pixel.
  Bytes a = {10, 200, 30, 40, 50, 60};
  gfxMonoThreshold(a.data(), 2, 1, 3, 100);
  EXPECT_EQ(a, (Bytes{0, 255, 0, 40, 50, 60}));
  // A single pixel gets only its first byte thresholded.
  Bytes b = {200, 200, 200};
  gfxMonoThreshold(b.data(), 1, 1, 3, 100);
  EXPECT_EQ(b, (Bytes{255, 200, 200}));
  Bytes c = {200, 10, 200, 10, 200, 10, 200, 10};
  gfxMonoThreshold(c.data(), 2, 1, 4, 100);
  EXPECT_EQ(c, (Bytes{255, 0, 255, 0, 200, 10, 200, 10}));
  // With depth 0 just the first byte changes, whatever the size, so 7 x 9 is fine on a four-byte
  // buffer.
  for (auto [w, h] : {std::pair{2, 1}, std::pair{7, 9}}) {
    Bytes d = {200, 10, 200, 10};
    gfxMonoThreshold(d.data(), w, h, 0, 100);
    EXPECT_EQ(d, (Bytes{255, 10, 200, 10}));
  }
  Bytes e = {200, 10};
  gfxMonoThreshold(e.data(), 2, 1, -1, 100);  // negative depth: unchanged
  EXPECT_EQ(e, (Bytes{200, 10}));
  gfxMonoThreshold(nullptr, 2, 1, 3, 100);
  // The spy has watched every call above, so neither the odd depths nor the null image may warn.
  EXPECT_EQ(spy.count(), 0);
}

}  // namespace
