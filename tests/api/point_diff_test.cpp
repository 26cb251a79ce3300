// Greyscale, threshold, channel copy, template pass and despeckle against
// the plain reference, on random images of awkward sizes and depths.
#include <gtest/gtest.h>

#include "../support/images.h"
#include "../support/reference.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Image width and height in pixels; every entry below has at least one pixel, so no buffer in this
// test is empty.
struct Size {
  std::int32_t w, h;
};
// Around the vector widths (16 and 32 pixels or bytes, rounds of 48 and 96
// bytes), images of one to three rows, and a long row.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 3}, {4, 3}, {3, 4}, {5, 5}, {16, 1},
                       {18, 1}, {19, 2}, {17, 3}, {34, 1}, {49, 1}, {22, 3}, {33, 7},
                       {65, 2}, {100, 9}, {257, 5}};

// Photo-like images (smooth ramps) with specks and noise mixed in, so that
// the despeckle fast path meets both blocks that pass and blocks that
// change.
Bytes test_image(std::size_t n, int seed) {
  // The generator is seeded from the argument, so a failing image can be built again from the same
  // size and seed.
  test::Random r(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Seeds divisible by 3 give pure noise and the others give ramps. The caller counts its seed
    // up by one per image, so its three rounds of k cover two ramps and one noise image.
    const int kind = seed % 3;
    // The ramp rises by one every 7 bytes and wraps from 127 to 0. With seed 1, bytes 0 to 6 are 1
    // and bytes 7 to 13 are 2.
    b[i] = kind == 0 ? r.byte() : static_cast<std::uint8_t>((i / 7 + seed) & 0x7F);
    if (kind != 0 && r.below(40) == 0) b[i] = r.below(2) ? 255 : 0;
  }
  return b;
}

// The library call and its reference each start from their own copy of the same image, so no
// operation sees the result of another.
TEST(PointDifferential, MatchesReference) {
  test::WarningSpy spy;
  int seed = 0;
  for (const Size& s : kSizes) {
    for (std::int32_t bpp = 0; bpp <= 5; ++bpp) {
      // Depth 0 still needs a buffer, and it is sized as 3 bytes per pixel.
      const std::int32_t used = bpp ? bpp : 3;
      const std::size_t n = static_cast<std::size_t>(s.w) * s.h * used;
      for (int k = 0; k < 3; ++k) {
        const Bytes img = test_image(n, ++seed);
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " bpp " << bpp << " k " << k);
        if (bpp == 2 || bpp == 3) {
          for (int weighted : {0, 1}) {
            // This skips only the 1 x 1 image, whose buffer at this depth would hold just two
            // bytes.
            if (bpp == 2 && s.w * s.h == 1) continue;
            test::Guarded g(img);
            gfxGrayscale(g.data(), s.w, s.h, bpp, weighted);
            Bytes want = img;
            ref::grayscale(want.data(), s.w, s.h, bpp, weighted);
            EXPECT_EQ(g.image(), want) << "grayscale " << weighted;
            EXPECT_TRUE(g.guards_intact());
          }
        }
        // 100 and 0 lie within the byte range, -37 and 300 below and above it.
        for (std::int32_t threshold : {100, -37, 0, 300}) {
          test::Guarded g(img);
          gfxMonoThreshold(g.data(), s.w, s.h, bpp, threshold);
          Bytes want = img;
          if (want.empty()) want.resize(1);
          ref::mono_threshold(want.data(), s.w, s.h, bpp, threshold);
          want.resize(img.size());
          EXPECT_EQ(g.image(), want) << "threshold " << threshold;
        }
        if (used >= 2) {
          const std::size_t pixels = static_cast<std::size_t>(s.w) * s.h;
          // Both targets start filled with 99, so a pixel written by only one of the two copies
          // shows up unless its value happens to be 99.
          test::Guarded got(Bytes(pixels, 99));
          gfxCopyTo8Bit(got.data(), const_cast<std::uint8_t*>(img.data()), s.w, s.h, bpp);
          Bytes want(pixels, 99);
          // The reference gets the resolved depth while the library got the raw one, so the round
          // with bpp 0 checks that 0 is taken as 3.
          ref::copy_to_8bit(want.data(), img.data(), s.w, s.h, used);
          EXPECT_EQ(got.image(), want) << "copy";
          EXPECT_TRUE(got.guards_intact());
        }
        if (bpp >= 1) {
          test::Guarded g(img);
          GFXBASICTEMPLATE(g.data(), s.w, s.h, bpp, 0);
          Bytes want = img;
          ref::basic_template(want.data(), s.w, s.h, bpp);
          EXPECT_EQ(g.image(), want) << "template";
          EXPECT_TRUE(g.guards_intact());
        }
        // Of the depths tried, 0 to 3 pass this test, and only sizes with both sides at least 3,
        // such as 3 x 4 but not 19 x 2.
        if (used <= 3 && s.w >= 3 && s.h >= 3) {
          // Two bytes differ by at most 255, so a tolerance of 300 is above any difference there
          // can be.
          for (std::int32_t tol : {0, 150, 300}) {
            test::Guarded a(img), c(img);
            gfxDespeckle(a.data(), s.w, s.h, bpp, tol);
            gfxDespeckleCrude(c.data(), s.w, s.h, bpp, tol);
            Bytes wa = img, wc = img;
            ref::despeckle(wa.data(), s.w, s.h, used, tol);
            ref::despeckle_crude(wc.data(), s.w, s.h, used, tol);
            EXPECT_EQ(a.image(), wa) << "despeckle " << tol;
            EXPECT_EQ(c.image(), wc) << "crude " << tol;
            EXPECT_TRUE(a.guards_intact() && c.guards_intact());
          }
        }
      }
    }
  }
}

}  // namespace
