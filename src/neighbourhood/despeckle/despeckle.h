// The despeckle filters' family (gfxDespeckle, gfxDespeckleCrude):
// despeckle.cpp walks the band, kernels.inc holds the block kernels written
// once over a level's vectors, and each level with kernels of its own has
// its file (sse2.cpp, ssse3.cpp, avx2.cpp, avx512.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../frame/entries.h"

namespace tavrelo {

// The band of offsets first..last with the neighbour distances. Images are
// below 2^31 bytes, so the machine word of either build holds every offset.
struct Band {
  std::ptrdiff_t first, last;  // last >= first
  std::ptrdiff_t bpp, stride;
  int tolerance;               // 128..254
};

// Eight-neighbour despeckle in place, offsets in increasing order: a
// neighbour already visited is read with its new value.
void despeckle_scalar(std::uint8_t* p, const Band& b, std::ptrdiff_t from, std::ptrdiff_t to);

// Four-neighbour test against the values on entry; results into p. The
// left, right and above neighbours come from `saved`, the bytes as they
// were on entry from offset `origin` on (those before the visited offset
// have been rewritten in p); the below neighbour and the byte itself are
// still as they were in p.
void despeckle_crude_scalar(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin,
                            const Band& b, std::ptrdiff_t from, std::ptrdiff_t to);

// X(level, name, result, (parameters)) for every kernel of the family.
#define TAVRELO_DESPECKLE_ENTRIES(X, level)                                                     \
  /* Offsets from..to-1 in whole blocks while none would change its byte; returns the first \
     one that would (the plain walk takes that one), or where the whole blocks end. */        \
  X(level, unchanged_blocks, std::ptrdiff_t,                                                   \
    (const std::uint8_t* p, const Band& b, std::ptrdiff_t from, std::ptrdiff_t to))            \
  /* The four-neighbour pass over from..to-1 in whole blocks; returns the first offset not   \
     done. */                                                                                  \
  X(level, crude, std::ptrdiff_t,                                                              \
    (std::uint8_t * p, const std::uint8_t* saved, std::ptrdiff_t origin, const Band& b,        \
     std::ptrdiff_t from, std::ptrdiff_t to))

// The table row type DespeckleKernels and all else the list gives (entries.h), with
// despeckle_kernels(), the active level's row.
TAVRELO_FAMILY(TAVRELO_DESPECKLE_ENTRIES, DespeckleKernels, despeckle_row, despeckle_kernels)
#define TAVRELO_DESPECKLE_ROW(level) \
  TAVRELO_LEVEL_ROW(level, TAVRELO_DESPECKLE_ENTRIES, DespeckleKernels, despeckle_row)

}  // namespace tavrelo
