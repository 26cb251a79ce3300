// The shipped tone paths against the plain reference walks, on random
// images of awkward sizes and every depth the walks treat differently; the
// window and contrast bytes against tables worked out exactly.
#include <gtest/gtest.h>

#include <string>

#include "../support/gamma_tables.h"
#include "../support/images.h"
#include "../support/reference.h"
#include "../support/tone_tables.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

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
        ref::per_pixel_walk(want.data(), s.w, s.h, walk_bpp, test::gamma_table(real));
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

TEST(ToneDifferential, WindowAndContrastGiveTheExactTables) {
  for (const test::ToneTable& t : test::kToneTables) {
    Bytes want(256);
    for (int v = 0; v < 256; ++v) want[v] = static_cast<std::uint8_t>(std::stoi(std::string(t.bytes + 2 * v, 2), nullptr, 16));
    Bytes w = test::ramp(257);
    gfxWindow(&t.slope, t.level, w.data(), 257, 1, 1);
    w.pop_back();
    EXPECT_EQ(w, want) << "window slope " << t.slope << " level " << t.level;
    if (t.level == 0) {
      // The per-pixel walk of 86 pixels reaches bytes 0 to 257.
      Bytes c = test::ramp(3 * 87);
      gfxContrast(&t.slope, c.data(), 87, 1, 3);
      c.resize(256);
      EXPECT_EQ(c, want) << "contrast " << t.slope;
    }
  }
}

}  // namespace
