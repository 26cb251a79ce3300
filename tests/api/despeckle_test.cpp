// Despeckle filters on small fields, in the band's reading order.
#include <gtest/gtest.h>

#include <vector>

#include "../support/images.h"
#include "../support/reference.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 5 x 5 one-byte field with some pixels set; at(x, y) reads it back.
struct Field {
  Bytes p;
  int w;
  Field(int w_, int h, int value) : p(static_cast<std::size_t>(w_ * h), static_cast<std::uint8_t>(value)), w(w_) {}
  Field& set(int x, int y, int v) {
    p[y * w + x] = static_cast<std::uint8_t>(v);
    return *this;
  }
  int at(int x, int y) const { return p[y * w + x]; }
};

// A single speck on a 5 x 5 one-byte field: its value after the filter.
TEST(Despeckle, SingleSpeck) {
  const struct {
    int field, x, y, speck, tolerance, after;
  } cases[] = {
      // Eight neighbours differ by 240, more than T: the mean, 80 / 8.
      {10, 2, 2, 250, 0, 10},
      {10, 2, 2, 250, 128, 10},
      {10, 2, 2, 250, 239, 10},
      // 240 is not more than 240, nor than 254.
      {10, 2, 2, 250, 240, 250},
      {10, 2, 2, 250, 1000, 250},
      // Row height - 2 lies outside the band.
      {10, 2, 3, 250, 0, 250},
      // Tolerances below 128 act as 128: a difference of 100 is not more.
      {100, 2, 2, 200, 0, 200},
      {100, 2, 2, 200, 50, 200},
      {100, 2, 2, 200, 99, 200},
      // 1000 acts as 254.
      {0, 2, 2, 255, 1000, 0},
      {0, 2, 2, 254, 1000, 254},
  };
  for (const auto& c : cases) {
    Field f(5, 5, c.field);
    f.set(c.x, c.y, c.speck);
    gfxDespeckle(f.p.data(), 5, 5, 1, c.tolerance);
    EXPECT_EQ(f.at(c.x, c.y), c.after) << c.speck << " on " << c.field << " at (" << c.x << ", " << c.y
                                       << "), tolerance " << c.tolerance;
  }
}

TEST(Despeckle, InPlaceReadingOrder) {
  Field f(5, 5, 0);
  f.set(1, 1, 255).set(2, 1, 255);
  gfxDespeckle(f.p.data(), 5, 5, 1, 128);
  EXPECT_EQ(f.at(1, 1), 31);
  EXPECT_EQ(f.at(2, 1), 3);
}

TEST(Despeckle, SmallBandOfThreeByThree) {
  Bytes p(27, 0);
  p[12] = p[13] = p[14] = 255;
  gfxDespeckle(p.data(), 3, 3, 3, 128);
  EXPECT_EQ(p[12], 0);
  EXPECT_EQ(p[13], 255);
  EXPECT_EQ(p[14], 255);
}

TEST(Despeckle, ChecksAndSmallImages) {
  for (auto filter : {&gfxDespeckle, &gfxDespeckleCrude}) {
    test::WarningSpy spy;
    Bytes p(5 * 5 * 4, 7);
    p[50] = 250;
    const Bytes before = p;
    filter(p.data(), 5, 5, 4, 0);
    EXPECT_EQ(p, before);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.last().text, "No support for 32-bit bitmap images... Exiting");
    filter(nullptr, 5, 5, 4, 0);
    EXPECT_EQ(spy.count(), 1);
    // bytesPerPixel 0 is 3.
    Bytes z = test::random_bytes(75, 3), t = z;
    filter(z.data(), 5, 5, 0, 130);
    filter(t.data(), 5, 5, 3, 130);
    EXPECT_EQ(z, t);
    // Fewer than 3 rows or columns, negative depth: unchanged, in bounds.
    for (auto [w, h, bpp] : {std::tuple{2, 5, 1}, std::tuple{5, 2, 3}, std::tuple{1, 1, 1},
                             std::tuple{5, 5, -1}, std::tuple{0, 5, 1}}) {
      const Bytes img = test::random_bytes(25, 9);
      test::Guarded g(img);
      filter(g.data(), w, h, bpp, 0);
      EXPECT_EQ(g.image(), img);
      EXPECT_TRUE(g.guards_intact());
    }
  }
}

TEST(DespeckleCrude, SpeckAndItsTrace) {
  for (int tol : {0, 210, 254}) {
    Field f(5, 5, 10);
    f.set(2, 2, 250);
    gfxDespeckleCrude(f.p.data(), 5, 5, 1, tol);
    EXPECT_EQ(f.at(2, 2), tol == 0 ? 10 : 250) << tol;
    EXPECT_EQ(f.at(2, 1), 70);
    EXPECT_EQ(f.at(1, 2), 70);
    EXPECT_EQ(f.at(3, 2), 70);
    EXPECT_EQ(f.at(2, 3), 10);
  }
}

TEST(DespeckleCrude, ReadsTheEntryCopy) {
  Field f(5, 5, 0);
  f.set(1, 1, 255).set(2, 1, 255);
  gfxDespeckleCrude(f.p.data(), 5, 5, 1, 0);
  EXPECT_EQ(f.at(1, 1), 255);
  EXPECT_EQ(f.at(2, 1), 255);
  EXPECT_EQ(f.at(3, 1), 63);
  EXPECT_EQ(f.at(1, 2), 63);
  EXPECT_EQ(f.at(2, 2), 63);
}

TEST(DespeckleCrude, UniformFieldsAndChannels) {
  for (int v : {100, 20}) {
    Field f(5, 5, v);
    gfxDespeckleCrude(f.p.data(), 5, 5, 1, 0);
    EXPECT_EQ(f.p, Bytes(25, static_cast<std::uint8_t>(v)));
  }
  Bytes p;
  for (int i = 0; i < 25; ++i) p.insert(p.end(), {10, 20, 30});
  for (int k = 0; k < 3; ++k) p[3 * 12 + k] = 250;
  gfxDespeckleCrude(p.data(), 5, 5, 3, 0);
  auto px = [&](int x, int y) { return Bytes(p.begin() + 3 * (5 * y + x), p.begin() + 3 * (5 * y + x) + 3); };
  EXPECT_EQ(px(2, 2), (Bytes{10, 20, 30}));
  EXPECT_EQ(px(2, 1), (Bytes{70, 77, 85}));
  EXPECT_EQ(px(1, 2), (Bytes{70, 77, 85}));
  EXPECT_EQ(px(3, 2), (Bytes{70, 77, 85}));
}

// Rows of a few pixels go many to a stretch of at least 4096 bytes: rows
// that end a stretch, stretches that end within a row's last pixel, the
// band's end within a stretch; random bytes, so that some pixels change.
TEST(DespeckleCrude, NarrowImagesInStretchesOfManyRows) {
  struct Shape {
    int width, height, bpp;
  };
  const Shape shapes[] = {{3, 1400, 1}, {3, 700, 2}, {4, 1025, 1}, {5, 911, 3}, {7, 1201, 1},
                          {16, 257, 1}, {17, 333, 3}, {3, 3001, 3}, {31, 150, 1}, {64, 65, 1}};
  int seed = 40;
  for (const Shape& s : shapes)
    for (int tolerance : {128, 160}) {
      const Bytes img = test::random_bytes(static_cast<std::size_t>(s.width * s.height * s.bpp), ++seed);
      Bytes got = img, want = img;
      gfxDespeckleCrude(got.data(), s.width, s.height, s.bpp, tolerance);
      ref::despeckle_crude(want.data(), s.width, s.height, s.bpp, tolerance);
      EXPECT_EQ(got, want) << s.width << "x" << s.height << "x" << s.bpp << " tolerance " << tolerance;
    }
}

}  // namespace
