// Despeckle filters on small fields, in the band's reading order.
#include <gtest/gtest.h>

#include <vector>

#include "../support/images.h"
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

TEST(Despeckle, SpeckInTheBand) {
  for (int tol : {0, 128, 239}) {
    Field f(5, 5, 10);
    f.set(2, 2, 250);
    gfxDespeckle(f.p.data(), 5, 5, 1, tol);
    EXPECT_EQ(f.at(2, 2), 10) << tol;
  }
  for (int tol : {240, 1000}) {
    Field f(5, 5, 10);
    f.set(2, 2, 250);
    gfxDespeckle(f.p.data(), 5, 5, 1, tol);
    EXPECT_EQ(f.at(2, 2), 250) << tol;
  }
  Field outside(5, 5, 10);
  outside.set(2, 3, 250);
  gfxDespeckle(outside.p.data(), 5, 5, 1, 0);
  EXPECT_EQ(outside.at(2, 3), 250);
}

TEST(Despeckle, InPlaceReadingOrder) {
  Field f(5, 5, 0);
  f.set(1, 1, 255).set(2, 1, 255);
  gfxDespeckle(f.p.data(), 5, 5, 1, 128);
  EXPECT_EQ(f.at(1, 1), 31);
  EXPECT_EQ(f.at(2, 1), 3);
}

TEST(Despeckle, ToleranceClamped) {
  for (int tol : {0, 50, 99}) {
    Field f(5, 5, 100);
    f.set(2, 2, 200);
    gfxDespeckle(f.p.data(), 5, 5, 1, tol);
    EXPECT_EQ(f.at(2, 2), 200);
  }
  Field a(5, 5, 0), b(5, 5, 0);
  a.set(2, 2, 255);
  b.set(2, 2, 254);
  gfxDespeckle(a.p.data(), 5, 5, 1, 1000);
  gfxDespeckle(b.p.data(), 5, 5, 1, 1000);
  EXPECT_EQ(a.at(2, 2), 0);
  EXPECT_EQ(b.at(2, 2), 254);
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

}  // namespace
