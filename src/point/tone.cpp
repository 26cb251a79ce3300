// Tone adjustments: gamma, contrast, brightness and window. Each byte's new
// value depends on its old value alone, so every call first builds the
// 256-entry table of results in the extended format (gamma and window) and
// then applies it along the walk; brightness adds with saturation.
#include <cmath>
#include <cstdint>

#include "../frame/fpu.h"
#include "../frame/image.h"
#include "../frame/power.h"
#include "../frame/warning.h"
#include "point.h"
#include "tavrelo.h"

namespace tavrelo {

void apply_table_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void apply_table_strided_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table,
                                int period, int width) {
  const std::size_t p = static_cast<std::size_t>(period), w = static_cast<std::size_t>(width);
  for (std::size_t start = 0; start < count; start += p) {
    const std::size_t end = start + w < count ? start + w : count;
    for (std::size_t i = start; i < end; ++i) bytes[i] = table[bytes[i]];
  }
}

void add_clamped_scalar(std::uint8_t* bytes, std::size_t count, int offset) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = clamp_to_byte(bytes[i] + offset);
  }
}

void add_clamped_strided_scalar(std::uint8_t* bytes, std::size_t count, int offset, int period,
                                int width, int phase) {
  for (std::size_t i = 0; i < count; ++i) {
    if (phase < width) bytes[i] = clamp_to_byte(bytes[i] + offset);
    if (++phase == period) phase = 0;
  }
}

void shuffle_slices(const ByteTable& table, std::uint8_t slices[16][16]) {
  for (int j = 0; j < 16; ++j) {
    for (int half = 0; half < 2; ++half) {
      int first = half * 8;
      slices[first][j] = table[16 * first + j];
      for (int i = first + 1; i < first + 8; ++i)
        slices[i][j] = static_cast<std::uint8_t>(table[16 * i + j] ^ table[16 * (i - 1) + j]);
    }
  }
}

namespace {

// Table builders. They run inside an FpuGuard: long double is the x87
// extended format with rounding to nearest there.
//
// The gamma byte of v is B(p * 255) for p the double nearest x^e (x the
// double nearest v / 255): B rounds half to even and keeps the low 8 bits,
// and gives 0 from 2^31 - 1/2 on. B changes only at the halves of integers.
// The estimate y of x^e is within 2^-45.9 of it, p within 2^-53, and the
// product r = y * 255 rounds within 2^-64: r lies within 2^-45.8 r of p *
// 255. Where r is farther than 2^-40 r from the nearest half, no half lies
// between r and p * 255 (the margin is far below a half), and B(r) is the
// byte. Only the entries that fail this test take the correctly rounded
// power, and r of 2^32 or more is beyond 2^31 for p * 255 too.
__attribute__((noinline)) void gamma_table(float gamma, ByteTable& t) {
  const float e = static_cast<float>(1.0L / static_cast<long double>(gamma));
  const double de = static_cast<double>(e);
  long double y[256];
  const bool estimated = std::isfinite(de) && de != 0;
  if (estimated) power_estimates(de, y);
  for (unsigned v = 0; v < 256; ++v) {
    if (estimated && v > 0 && v < 255) {
      const long double r = y[v] * 255.0L;
      if (r >= 4294967296.0L) {
        t[v] = 0;
        continue;
      }
      if (r < 1073741824.0L) {
        const std::int32_t n = to_int32(r);
        if (0.5L - std::fabs(r - static_cast<long double>(n)) > r * 0x1p-40L) {
          t[v] = low_8_bits(n);
          continue;
        }
      }
    }
    const double p = byte_power(v, de);
    t[v] = low_8_bits(to_int32(static_cast<long double>(p) * 255.0L));
  }
}

__attribute__((noinline)) void window_table(float slope, std::int32_t level, ByteTable& t) {
  for (int v = 0; v < 256; ++v) {
    const long double r = (static_cast<long double>(v - 128) * slope + level) + 128.0L;
    t[v] = clamp_to_byte(to_int32(r));
  }
}

void brightness_table(std::int32_t brightness, ByteTable& t) {
  for (unsigned v = 0; v < 256; ++v) {
    // The sum wraps modulo 2^32 like the 32-bit integer it is.
    const auto s = static_cast<std::int32_t>(v + static_cast<std::uint32_t>(brightness));
    t[v] = clamp_to_byte(s);
  }
}

// The per-pixel walk of gfxGamma, gfxContrast and gfxBrightness: bytes 0..2
// at every offset, as runs of bytes. `run(b, n)` rewrites n bytes from b
// once; `strided(b, n, period, width)` rewrites the bytes i of those n with
// i % period < width. No byte past the image is touched: one byte per pixel
// rewrites each byte once, and a one-pixel image of 2 bytes per pixel its
// two bytes; bytesPerPixel 0 (gfxBrightness) rewrites bytes 0..2 once.
// Sizes are below 2^31, so offsets fit the machine word of either build.
template <class Run, class Strided>
void per_pixel(std::uint8_t* p, std::int64_t image_size, std::int32_t bpp, Run&& run,
               Strided&& strided) {
  const std::size_t size = static_cast<std::size_t>(image_size);
  const std::size_t step = static_cast<std::size_t>(bpp);
  const std::size_t pixels = bpp > 0 ? size / step : 1;
  if (pixels == 1) {
    // Offset 0 alone: its three bytes, those of them inside the image.
    run(p, bpp == 0 || size >= 3 ? 3 : size);
  } else if (bpp == 1 || bpp == 3) {
    // Every byte before the final pixel, once.
    run(p, size - step);
  } else if (bpp == 2) {
    // Steps at 0, 2, .., size - 4 rewrite bytes 0..size-2, and the even ones
    // from 2 to size - 4 a second time (the third byte of one step is the
    // first of the next).
    run(p, size - 1);
    if (size > 5) strided(p + 2, size - 5, 2, 1);
  } else {
    // Bytes 0..2 of every pixel before the final one.
    strided(p, (pixels - 2) * step + 3, bpp, 3);
  }
}

void per_pixel(std::uint8_t* p, std::int64_t size, std::int32_t bpp, const ByteTable& t) {
  per_pixel(
      p, size, bpp, [&](std::uint8_t* b, std::size_t n) { point_kernels().apply_table(b, n, t); },
      [&](std::uint8_t* b, std::size_t n, int period, int width) {
        apply_table_strided_scalar(b, n, t, period, width);
      });
}

// Common opening of gfxGamma, gfxContrast and gfxWindow: null test, depth
// check, 0 taken as 3. False when the call is to do nothing.
bool open_tone(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
               std::int32_t& bpp, std::int64_t& size) {
  if (!pixels) return false;
  if (bpp > 3) {
    depth_warning(kNo32Bit);
    return false;
  }
  if (bpp == 0) bpp = 3;
  return image_size(width, height, bpp, size);
}

}  // namespace
}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxGamma(const float* gamma, std::uint8_t* pixels, std::int32_t width,
                           std::int32_t height, std::int32_t bytesPerPixel) {
  std::int64_t size;
  if (!open_tone(pixels, width, height, bytesPerPixel, size)) return;
  ByteTable t;
  {
    FpuGuard guard;
    gamma_table(*gamma, t);
  }
  per_pixel(pixels, size, bytesPerPixel, t);
}

void TAVRELO_CALL gfxContrast(const float* contrast, std::uint8_t* pixels, std::int32_t width,
                              std::int32_t height, std::int32_t bytesPerPixel) {
  std::int64_t size;
  if (!open_tone(pixels, width, height, bytesPerPixel, size)) return;
  ByteTable t;
  {
    // Contrast is a window with level 0: (d * c + 0) + 128 is exactly
    // d * c + 128, since adding zero changes no value.
    FpuGuard guard;
    window_table(*contrast, 0, t);
  }
  per_pixel(pixels, size, bytesPerPixel, t);
}

void TAVRELO_CALL gfxBrightness(std::int32_t brightness, std::uint8_t* pixels,
                                std::int32_t width, std::int32_t height,
                                std::int32_t bytesPerPixel) {
  // A null buffer would only crash: it returns like the other three.
  std::int64_t size;
  if (!pixels || !image_size(width, height, bytesPerPixel, size)) return;
  if (brightness > INT32_MAX - 255) {
    // The sum can wrap below zero: the table of the 32-bit sums.
    ByteTable t;
    brightness_table(brightness, t);
    per_pixel(pixels, size, bytesPerPixel, t);
    return;
  }
  // Otherwise clamp(v + brightness) is the saturating sum with the
  // brightness clamped to -255..255.
  const int offset = brightness > 255 ? 255 : brightness < -255 ? -255 : brightness;
  const PointKernels& k = point_kernels();
  per_pixel(
      pixels, size, bytesPerPixel,
      [&](std::uint8_t* b, std::size_t n) { k.add_clamped(b, n, offset); },
      [&](std::uint8_t* b, std::size_t n, int period, int w) {
        k.add_clamped_strided(b, n, offset, period, w);
      });
}

void TAVRELO_CALL gfxWindow(const float* slope, std::int32_t level, std::uint8_t* pixels,
                            std::int32_t width, std::int32_t height,
                            std::int32_t bytesPerPixel) {
  std::int64_t size;
  if (!open_tone(pixels, width, height, bytesPerPixel, size)) return;
  ByteTable t;
  {
    FpuGuard guard;
    window_table(*slope, level, t);
  }
  // Per byte: every byte before the last-pixel offset, byte 0 at least.
  const std::int64_t last = size - bytesPerPixel;
  point_kernels().apply_table(pixels, static_cast<std::size_t>(last > 0 ? last : 1), t);
}

}  // extern "C"
