// Greyscale and threshold: gfxGrayscale and gfxMonoThreshold.

#include "../frame/image.h"
#include "../frame/warning.h"
#include "point.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

std::uint8_t weighted_grey(unsigned b0, unsigned b1, unsigned b2) {
  const std::uint64_t n = b0 * kW0 + b1 * kW1 + b2 * kW2;
  const std::uint64_t q = n >> 56, r = n & ((std::uint64_t{1} << 56) - 1);
  const std::uint64_t half = std::uint64_t{1} << 55;
  return static_cast<std::uint8_t>(q + (r > half || (r == half && (q & 1))));
}

std::uint8_t plain_grey(unsigned b0, unsigned b1, unsigned b2) {
  return static_cast<std::uint8_t>((b0 + b1 + b2) / 3);
}

}  // namespace

void grey_pixels3_scalar(std::uint8_t* p, std::size_t count, bool weighted) {
  for (std::size_t i = 0; i < count; ++i, p += 3) {
    const std::uint8_t g = weighted ? weighted_grey(p[0], p[1], p[2]) : plain_grey(p[0], p[1], p[2]);
    p[0] = p[1] = p[2] = g;
  }
}

void threshold_run_scalar(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper) {
  for (std::size_t i = 0; i < count; ++i) {
    const bool on = upper ? bytes[i] > t : bytes[i] < t;
    bytes[i] = on ? 255 : 0;
  }
}

}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxGrayscale(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               std::int32_t bytesPerPixel, std::int32_t weighted) {
  if (!pixels) return;
  if (bytesPerPixel < 2 || bytesPerPixel > 3) {
    depth_warning(kOnly24Bit);
    return;
  }
  std::int64_t size;
  if (!image_size(width, height, bytesPerPixel, size)) return;
  if (bytesPerPixel == 3) {
    // The pixels before the final one (the only one on a one-pixel image).
    point_kernels().grey_pixels3(pixels, static_cast<std::size_t>(size == 3 ? 1 : size / 3 - 1), weighted != 0);
    return;
  }
  // Two bytes per pixel: each step reads the next pixel's byte 0 after the
  // previous step wrote it. A one-pixel image has no third byte to read and
  // is left as it is.
  // Offsets below 2^31 fit the machine word of either build.
  if (size < 4) return;
  const std::size_t last = static_cast<std::size_t>(size) - 2;
  std::size_t off = 0;
  do {
    std::uint8_t* p = pixels + off;
    const std::uint8_t g = weighted ? weighted_grey(p[0], p[1], p[2]) : plain_grey(p[0], p[1], p[2]);
    p[1] = p[2] = p[0] = g;
    off += 2;
  } while (off < last);
}

void TAVRELO_CALL gfxMonoThreshold(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                   std::int32_t bytesPerPixel, std::int32_t threshold) {
  if (!pixels) return;
  std::int64_t size;
  if (!image_size(width, height, bytesPerPixel, size)) return;
  const bool upper = threshold >= 0;
  // -threshold in 64 bits: the negation of -2147483648 is 2^31, low byte 0.
  const std::int64_t magnitude = upper ? std::int64_t{threshold} : -std::int64_t{threshold};
  const auto t = static_cast<std::uint8_t>(magnitude & 0xFF);
  // Per byte: every byte before the last-pixel offset, byte 0 at least.
  const std::int64_t last = size - bytesPerPixel;
  point_kernels().threshold_run(pixels, static_cast<std::size_t>(last > 0 ? last : 1), t, upper);
}

}  // extern "C"
