// The shipped tone paths against the plain walk of the rules, on random
// images of awkward sizes and every depth the walks treat differently.
#include <gtest/gtest.h>

#include "../support/images.h"
#include "../support/reference.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The gamma table as the library computes it, read off a ramp; the walk is
// what is under test here (the values have tests of their own).
ref::Table gamma_table(float g) {
  Bytes ramp(3 * 87);
  for (int v = 0; v < 256; ++v) ramp[v] = static_cast<std::uint8_t>(v);
  gfxGamma(&g, ramp.data(), 87, 1, 3);
  ref::Table t{};
  for (int v = 0; v < 256; ++v) t[v] = ramp[v];
  return t;
}

struct Size {
  std::int32_t w, h;
};
// Around the vector widths (16, 32, 64 bytes and the rounds of 48 and 96),
// a few rows, and a long row.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {1, 37}, {37, 1}, {3, 3}, {5, 1}, {8, 1},
                       {11, 2}, {16, 1}, {17, 1}, {22, 1}, {31, 7}, {33, 5}, {43, 1},
                       {64, 3}, {65, 1}, {97, 2}, {127, 9}, {1000, 3}};

TEST(ToneDifferential, MatchesPlainWalk) {
  const float reals[] = {2.2f, 0.37f, -1.5f, 1.5f, 0.5f};
  const std::int32_t ints[] = {-300, -7, 0, 13, 200};
  test::WarningSpy spy;
  int seed = 0;
  for (const Size& s : kSizes) {
    for (std::int32_t bpp = 0; bpp <= 6; ++bpp) {
      const std::size_t n = static_cast<std::size_t>(s.w) * s.h * (bpp ? bpp : 3);
      for (int k = 0; k < 5; ++k) {
        const Bytes img = test::random_bytes(n, ++seed);
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " bpp " << bpp << " k " << k);
        // gfxBrightness walks with bytesPerPixel as passed; the others take
        // 0 as 3 and refuse more than 3.
        const std::int32_t walk_bpp = bpp ? bpp : 3;
        const float real = reals[k];
        const std::int32_t integer = ints[k];

        test::Guarded b(img);
        gfxBrightness(integer, b.data(), s.w, s.h, bpp);
        Bytes want = img;
        if (bpp == 0) want.resize(std::max<std::size_t>(want.size(), 3));
        ref::per_pixel_walk(want.data(), s.w, s.h, bpp, ref::brightness_table(integer));
        want.resize(img.size());
        EXPECT_EQ(b.image(), want) << "brightness";
        EXPECT_TRUE(b.guards_intact());
        if (bpp > 3) {
          // Depth warning, buffer unchanged.
          test::Guarded d(img);
          gfxContrast(&real, d.data(), s.w, s.h, bpp);
          gfxGamma(&real, d.data(), s.w, s.h, bpp);
          gfxWindow(&real, integer, d.data(), s.w, s.h, bpp);
          EXPECT_EQ(d.image(), img);
          continue;
        }

        test::Guarded c(img);
        gfxContrast(&real, c.data(), s.w, s.h, bpp);
        want = img;
        ref::per_pixel_walk(want.data(), s.w, s.h, walk_bpp, ref::contrast_table(real));
        EXPECT_EQ(c.image(), want) << "contrast";

        test::Guarded g(img);
        gfxGamma(&real, g.data(), s.w, s.h, bpp);
        want = img;
        ref::per_pixel_walk(want.data(), s.w, s.h, walk_bpp, gamma_table(real));
        EXPECT_EQ(g.image(), want) << "gamma";

        test::Guarded wi(img);
        gfxWindow(&real, integer, wi.data(), s.w, s.h, bpp);
        want = img;
        ref::per_byte_walk(want.data(), s.w, s.h, walk_bpp, ref::window_table(real, integer));
        EXPECT_EQ(wi.image(), want) << "window";
        EXPECT_TRUE(c.guards_intact() && g.guards_intact() && wi.guards_intact());
      }
    }
  }
  EXPECT_EQ(spy.count(), 3 * 3 * 5 * static_cast<int>(std::size(kSizes)));  // bpp 4 to 6
}

TEST(ToneDifferential, TablesMatchReferenceOverManyValues) {
  test::Random r(7);
  for (int i = 0; i < 300; ++i) {
    // Slopes around the ties and far beyond the byte range.
    const float real = static_cast<float>(static_cast<std::int32_t>(r.next()) % 4000) / 256.0f;
    const std::int32_t level = static_cast<std::int32_t>(r.next() % 801) - 400;
    Bytes ramp(257);
    for (int v = 0; v < 256; ++v) ramp[v] = static_cast<std::uint8_t>(v);
    Bytes w = ramp, c = ramp;
    gfxWindow(&real, level, w.data(), 257, 1, 1);
    gfxContrast(&real, c.data(), 257, 1, 1);
    const ref::Table tw = ref::window_table(real, level), tc = ref::contrast_table(real);
    for (int v = 0; v < 256; ++v) {
      ASSERT_EQ(w[v], tw[v]) << "window slope " << real << " level " << level << " v " << v;
      ASSERT_EQ(c[v], tc[v]) << "contrast " << real << " v " << v;
    }
  }
}

}  // namespace
