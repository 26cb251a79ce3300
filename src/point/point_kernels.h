// The point operations' kernels, one set per instruction-set level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../frame/dispatch.h"

namespace tavrelo {

using ByteTable = std::uint8_t[256];

struct PointKernels {
  // bytes[i] = table[bytes[i]] for i in 0..count-1.
  void (*apply_table)(std::uint8_t* bytes, std::size_t count, const ByteTable& table);
  // bytes[i] = clamp(bytes[i] + offset) for an offset in -255..255.
  void (*add_clamped)(std::uint8_t* bytes, std::size_t count, int offset);
  // The same for the bytes i with i % period < width (period 2 or more),
  // the others untouched: channels 0..width-1 of pixels of `period` bytes.
  void (*add_clamped_strided)(std::uint8_t* bytes, std::size_t count, int offset, int period,
                              int width);
  // Greyscale of `count` whole 3-byte pixels, independent of each other.
  void (*grey_pixels3)(std::uint8_t* p, std::size_t count, bool weighted);
  // bytes[i] = 255 when bytes[i] is above t (upper) or below t (lower), else 0.
  void (*threshold_run)(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper);
  // target[i] = pixels[i * bpp] for i in 0..count-1.
  void (*copy_channel0)(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                        int bpp);
  // In each of `count` pixels: channel 1 halved, channels from 3 on zeroed.
  void (*template_pass)(std::uint8_t* pixels, std::size_t count, int bpp);
};

extern const PointKernels kPointKernels[kLevels];

// The kernels of each level: the whole set for SSE2 and AVX2, and those
// where SSSE3's byte shuffles help; the SSSE3 table takes SSE2's others.
namespace sse2 {
#include "point_level.inc"
}  // namespace sse2
namespace ssse3 {
void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table);
void grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted);
void copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp);
}  // namespace ssse3
namespace avx2 {
#include "point_level.inc"
}  // namespace avx2

}  // namespace tavrelo
