// The convolutions' family (gfxSharpen, gfxBlur): convolve.cpp drives the
// passes, kernels.inc holds the row kernels written once over a level's
// vectors, and each level has its file (sse2.cpp, ssse3.cpp, avx2.cpp).
//
// The 5 x 5 sharpen and blur: the kernels as sums of box filters.
//
// Both kernels are 1 on the outer ring, 2 on the inner ring and 16 in the
// centre (sharpen: -1 on the outer ring), so with box5 the sum over all 25
// pixels and box3 over the inner 9:
//   blur    = box5 + box3 + 14 centre,       scaled by 1/48
//   sharpen = -box5 + 3 box3 + 14 centre,    scaled by 1/16
// The sums are exact integers: blur 0..12240, sharpen -4080..8160, all of
// them in 16 bits. The scaling has exact integer forms: the blur factor is
// the double just below 1/48, which the extended format keeps, so exact
// halves go down and every sum S gives floor((S + 23) / 48), which is
// floor(floor((S + 23) / 16) / 3), the last by a multiply-high with 65536 / 3
// rounded up (exact below 2^15); the sharpen factor 1/16 is exact, and S / 16
// rounds half to even as (S + 7 + ((S >> 4) & 1)) >> 4 with arithmetic
// shifts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../frame/entries.h"

namespace tavrelo {

enum class Kernel { Sharpen, Blur };

// Bytes of a row filtered at a time: their vertical sums stay in the first
// level cache.
constexpr std::size_t kChunk = 2048;
// The vertical sums of a chunk with the two pixels (of at most 3 bytes) on
// either side; the 5-row sums follow the 3-row sums at this distance, and
// vector kernels may run past the span by one vector.
constexpr std::size_t kSumsSpan = kChunk + 12 + 64;

// With v3 and v5 the vertical sums of a column over the 3 and the 5 rows
// of the window, the kernels take the inner sums
//   blur    inner = v5 + v3:    S = inner(-1) + inner(0) + inner(+1) + v5(-2) + v5(+2) + 14 centre
//   sharpen inner = 3 v3 - v5:  S = inner(-1) + inner(0) + inner(+1) - v5(-2) - v5(+2) + 14 centre
// at the horizontal offsets in pixels: five loads a byte where the boxes
// take eight. (Blur inner sums lie in 0..2040, sharpen ones in -510..1530.)
//
// One output row from its sums (the kernels' own form). `inner` holds the
// inner sums of the row's bytes with 2 * bpp bytes of the neighbouring
// columns on each side, and the 5-row sums lie kSumsSpan further on; centre
// is the source row, bpp the distance between horizontal neighbours (1 to
// 3).
struct RowJob {
  const std::int16_t* inner;
  const std::uint8_t* centre;
  std::uint8_t* out;
  std::size_t bytes;  // of the row
  int bpp;
};

// A chunk of an output row: `bytes` bytes (at most kChunk) into `out`, from
// the five rows of the window, each given from 2 * bpp bytes before the
// chunk's first byte (the wrapped columns of convolve.cpp), with bpp the
// distance between horizontal neighbours (1 to 3) and room for
// 2 * kSumsSpan sums. The row 2 bytes at the output bytes are the centres.
struct Chunk {
  const std::uint8_t* rows[5];
  std::size_t bytes;
  std::uint8_t* out;
  int bpp;
  std::int16_t* sums;
};

// X(level, name, result, (parameters)) for every kernel of the family.
#define TAVRELO_CONVOLVE_ENTRIES(X, level)                                                      \
  /* The chunk's output; may read up to 64 bytes past each row's bytes + 4 bpp. */             \
  X(level, filter, void, (Kernel k, const Chunk& c))                                           \
  /* Channels 0..2 of pixels of 4 or more bytes, packed, and back (gather3_scalar). */       \
  X(level, gather3, void, (const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp)) \
  X(level, scatter3, void, (const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp))

// The table row type ConvolveKernels and all else the list gives (entries.h), with
// convolve_kernels(), the active level's row.
TAVRELO_FAMILY(TAVRELO_CONVOLVE_ENTRIES, ConvolveKernels, convolve_row, convolve_kernels)
#define TAVRELO_CONVOLVE_ROW(level) \
  TAVRELO_LEVEL_ROW(level, TAVRELO_CONVOLVE_ENTRIES, ConvolveKernels, convolve_row)

// The plain loop, for rows shorter than a kernel's vectors.
void convolve_row_scalar(Kernel k, const RowJob& job);
// Channels 0..2 of `count` pixels of bpp bytes, packed 3 bytes to a pixel,
// and back with the channels from 3 on set to 0.
void gather3_scalar(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp);
void scatter3_scalar(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp);

}  // namespace tavrelo
