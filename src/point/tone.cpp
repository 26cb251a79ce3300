// Tone adjustments: gamma, contrast, brightness and window. Each byte's new
// value depends on its old value alone, so every call first builds the
// 256-entry table of results, with the arithmetic of the rules, and then
// applies it along the walk.
#include <cstdint>

#include "../frame/fpu.h"
#include "../frame/image.h"
#include "../frame/power.h"
#include "../frame/warning.h"
#include "../frame/kernels.h"
#include "lut.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// Table builders. They run inside an FpuGuard: long double is the x87
// extended format with rounding to nearest there.
__attribute__((noinline)) void gamma_table(float gamma, ByteTable& t) {
  const float e = static_cast<float>(1.0L / static_cast<long double>(gamma));
  for (unsigned v = 0; v < 256; ++v) {
    const double p = byte_power(v, static_cast<double>(e));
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
// at every offset. One byte per pixel rewrites each byte once, and no byte
// past the image is touched; bytesPerPixel 0 (gfxBrightness) rewrites bytes
// 0..2 once. With 1 or 3 bytes per pixel the walk is one run of bytes from
// offset 0, which `run` rewrites; other depths go step by step.
template <class Run>
void per_pixel(std::uint8_t* p, std::int64_t size, std::int32_t bpp, const ByteTable& t,
               Run&& run) {
  if (bpp == 3) {
    run(p, static_cast<std::size_t>(size == 3 ? 3 : size - 3));
    return;
  }
  if (bpp == 1) {
    run(p, static_cast<std::size_t>(size == 1 ? 1 : size - 1));
    return;
  }
  processing_bound(size - bpp, bpp, [&](std::int64_t off) {
    for (int k = 0; k < 3; ++k) {
      if (bpp != 0 && off + k >= size) break;
      p[off + k] = t[p[off + k]];
    }
  });
}

void per_pixel(std::uint8_t* p, std::int64_t size, std::int32_t bpp, const ByteTable& t) {
  per_pixel(p, size, bpp, t, [&](std::uint8_t* b, std::size_t n) { kernels().point->apply_table(b, n, t); });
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
  ByteTable t;
  brightness_table(brightness, t);
  if (brightness >= -255 && brightness <= 255) {
    per_pixel(pixels, size, bytesPerPixel, t, [&](std::uint8_t* b, std::size_t n) {
      kernels().point->add_clamped(b, n, brightness);
    });
  } else {
    per_pixel(pixels, size, bytesPerPixel, t);
  }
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
  kernels().point->apply_table(pixels, static_cast<std::size_t>(last > 0 ? last : 1), t);
}

}  // extern "C"
