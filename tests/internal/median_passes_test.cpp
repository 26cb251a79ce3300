// Which pass the median's column histograms take, and the working storage
// it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../../src/neighbourhood/median/histogram.h"
#include "../support/median_shapes.h"

namespace {

TEST(MedianPasses, ShapesTakeTheFormsNamed) {
  for (const test::MedianShape& s : test::kMedianShapes) {
    const tavrelo::HistogramPassInfo p = tavrelo::histogram_pass(s.width, s.height, s.bpp, s.window);
    std::string form = std::string(p.transposed ? "columns" : "rows") + (p.periods ? " periods" : p.narrow ? " narrow" : " walk");
    if (p.ring > 0) form += " ring";
    if (p.first > 0) form += " first";
    EXPECT_EQ(form, s.form) << s.width << "x" << s.height << "x" << s.bpp << " window " << s.window;
  }
}

// On images of 128 MiB and more, windows up to 255, and on images of 2^29
// bytes (about a 32-bit host's largest) windows up to a sixteenth of the
// shorter side, take at most an eighth of the image and at most 64 MiB: no
// image-sized block, and a host that could allocate its image has room
// for them.
TEST(MedianPasses, WorkingStorageWithinAnEighthOfTheImage) {
  const std::int64_t sizes[] = {std::int64_t{1} << 27, std::int64_t{1} << 29, (std::int64_t{1} << 31) - 1};
  const double ratios[] = {1.0, 2.0, 0.5, 16.0, 1.0 / 16};  // width / height
  for (std::int64_t size : sizes)
    for (double ratio : ratios)
      for (int bpp : {1, 3}) {
        const double pixels = static_cast<double>(size / bpp);
        const auto width = static_cast<std::int32_t>(std::sqrt(pixels * ratio));
        const auto height = static_cast<std::int32_t>(pixels / width);
        const std::int64_t bytes = std::int64_t{width} * height * bpp;
        const auto budget = static_cast<std::size_t>(std::min<std::int64_t>(bytes / 8, std::int64_t{64} << 20));
        std::vector<int> windows = {10, 15, 16, 31, 127, 255};
        if (size == (std::int64_t{1} << 29)) windows.push_back(std::min(width, height) / 16);
        for (int window : windows) {
          const tavrelo::HistogramPassInfo p = tavrelo::histogram_pass(width, height, bpp, window);
          EXPECT_LE(p.bytes, budget) << width << "x" << height << "x" << bpp << " window " << window;
        }
      }
}

}  // namespace
