// Every operation of the point, despeckle and convolution families gives
// the reference's bytes wherever the image starts: at each of the 64 byte
// positions past a 64-byte boundary, on runs shorter than a vector, of a
// few vectors and across several, with nothing written outside the image.
// Kernels that step through aligned vectors meet their first and last
// partial vector at every length here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/gamma_tables.h"
#include "../support/images.h"
#include "../support/reference.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Shape {
  std::int32_t w, h;
};
// From one byte to about three vectors of 64 and a little over ten.
const Shape kShapes[] = {{1, 1}, {5, 1}, {23, 1}, {13, 5}, {70, 1}, {9, 17}, {131, 5}};

struct Operation {
  const char* name;
  std::vector<std::int32_t> depths;
  // Runs the export on the image; `target` is the one-byte output where
  // the operation has one.
  std::function<void(std::uint8_t* p, std::uint8_t* target, std::int32_t w, std::int32_t h, std::int32_t bpp)> run;
  // The reference's bytes: the image, and for gfxCopyTo8Bit the target.
  std::function<void(Bytes& p, Bytes& target, std::int32_t w, std::int32_t h, std::int32_t bpp)> reference;
};

const float kGamma = 2.2f, kContrast = 1.7f, kSlope = 0.6f;

const std::vector<Operation>& operations() {
  static const std::vector<Operation> list = {
      {"gfxGamma", {1, 2, 3},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxGamma(&kGamma, p, w, h, bpp); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         ref::per_pixel_walk(p.data(), w, h, bpp, test::gamma_table(kGamma));
       }},
      {"gfxContrast", {1, 3},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxContrast(&kContrast, p, w, h, bpp); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         ref::per_pixel_walk(p.data(), w, h, bpp, ref::contrast_table(kContrast));
       }},
      {"gfxWindow", {1, 2, 3},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxWindow(&kSlope, 30, p, w, h, bpp); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         ref::per_byte_walk(p.data(), w, h, bpp, ref::window_table(kSlope, 30));
       }},
      {"gfxBrightness", {1, 2, 3, 4, 5, 6},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         gfxBrightness(bpp % 2 ? 70 : -70, p, w, h, bpp);
       },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         ref::per_pixel_walk(p.data(), w, h, bpp, ref::brightness_table(bpp % 2 ? 70 : -70));
       }},
      {"gfxMonoThreshold", {1, 3},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         gfxMonoThreshold(p, w, h, bpp, bpp == 1 ? 100 : -100);
       },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         ref::mono_threshold(p.data(), w, h, bpp, bpp == 1 ? 100 : -100);
       }},
      {"gfxGrayscale", {2, 3},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxGrayscale(p, w, h, bpp, 1); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) { ref::grayscale(p.data(), w, h, bpp, true); }},
      {"gfxCopyTo8Bit", {2, 3, 4},
       [](std::uint8_t* p, std::uint8_t* t, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxCopyTo8Bit(t, p, w, h, bpp); },
       [](Bytes& p, Bytes& t, std::int32_t w, std::int32_t h, std::int32_t bpp) {
         ref::copy_to_8bit(t.data(), p.data(), w, h, bpp);
       }},
      {"GFXBASICTEMPLATE", {2, 3, 4, 5, 6, 7, 8, 10, 12, 16},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { GFXBASICTEMPLATE(p, w, h, bpp, 0); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) { ref::basic_template(p.data(), w, h, bpp); }},
      {"gfxDespeckle", {1, 3},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxDespeckle(p, w, h, bpp, 130); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) { ref::despeckle(p.data(), w, h, bpp, 130); }},
      {"gfxDespeckleCrude", {1, 2},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxDespeckleCrude(p, w, h, bpp, 130); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) { ref::despeckle_crude(p.data(), w, h, bpp, 130); }},
      {"gfxSharpen", {1, 3, 4},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxSharpen(p, w, h, bpp, 1); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) { ref::convolve(false, p.data(), w, h, bpp, 1); }},
      {"gfxBlur", {2},
       [](std::uint8_t* p, std::uint8_t*, std::int32_t w, std::int32_t h, std::int32_t bpp) { gfxBlur(p, w, h, bpp, 1); },
       [](Bytes& p, Bytes&, std::int32_t w, std::int32_t h, std::int32_t bpp) { ref::convolve(true, p.data(), w, h, bpp, 1); }},
  };
  return list;
}

// Specks on a gentle ramp: the despeckle filters meet blocks that change
// and blocks that do not.
Bytes image(std::size_t n, int seed) {
  test::Random r(static_cast<std::uint64_t>(seed));
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = r.below(9) == 0 ? (r.below(2) ? 250 : 3) : static_cast<std::uint8_t>(60 + i % 40);
  return b;
}

TEST(Alignment, EveryStartGivesTheReferenceBytes) {
  int seed = 0;
  for (const Operation& op : operations()) {
    for (const Shape& s : kShapes) {
      for (std::int32_t bpp : op.depths) {
        // The reference's walk of one 2-byte pixel reads a third byte, and
        // its despeckle band leaves images under 3 x 3 pixels.
        const std::string name = op.name;
        if (name == "gfxGrayscale" && bpp == 2 && s.w * s.h == 1) continue;
        if (name.rfind("gfxDespeckle", 0) == 0 && (s.w < 3 || s.h < 3)) continue;
        const std::size_t n = static_cast<std::size_t>(s.w) * s.h * bpp;
        const Bytes img = image(n, ++seed);
        Bytes want = img, want_target(static_cast<std::size_t>(s.w) * s.h, 7);
        op.reference(want, want_target, s.w, s.h, bpp);
        for (std::size_t align = 0; align < 64; ++align) {
          test::Guarded g(img, align), t(Bytes(want_target.size(), 7), 63 - align);
          op.run(g.data(), t.data(), s.w, s.h, bpp);
          ASSERT_EQ(g.image(), want) << op.name << " " << s.w << "x" << s.h << "x" << bpp << " at " << align;
          ASSERT_EQ(t.image(), want_target) << op.name << " " << s.w << "x" << s.h << "x" << bpp << " at " << align;
          ASSERT_TRUE(g.guards_intact() && t.guards_intact())
              << op.name << " " << s.w << "x" << s.h << "x" << bpp << " at " << align;
        }
      }
    }
  }
}

}  // namespace
