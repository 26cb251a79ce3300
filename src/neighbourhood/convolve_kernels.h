// The convolutions' row kernels, one set per instruction-set level.
#pragma once

#include "../frame/dispatch.h"
#include "convolve.h"

namespace tavrelo {

struct ConvolveKernels {
  // One output row from its vertical sums (RowJob).
  void (*row)(Kernel k, const RowJob& job);
  // v3[i] = rows 1..3 and v3[kSumsSpan + i] = rows 0..4 summed at byte i,
  // for i in 0..bytes-1; may read and write up to 64 bytes further.
  void (*vertical_sums)(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3);
  // Channels 0..2 of pixels of 4 or more bytes, packed, and back (convolve.h).
  void (*gather3)(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp);
  void (*scatter3)(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp);
};

extern const ConvolveKernels kConvolveKernels[kLevels];

// The kernels of each level: row and vertical sums for SSE2 and AVX2, the
// packing of 4-byte pixels for SSE2 and, with byte shuffles, SSSE3.
namespace sse2 {
void row(Kernel k, const RowJob& job);
void vertical_sums(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3);
void gather3(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp);
void scatter3(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp);
}  // namespace sse2
namespace ssse3 {
void gather3(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp);
void scatter3(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp);
}  // namespace ssse3
namespace avx2 {
void row(Kernel k, const RowJob& job);
void vertical_sums(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3);
}  // namespace avx2

}  // namespace tavrelo
