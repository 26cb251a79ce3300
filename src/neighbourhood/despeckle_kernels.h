// The despeckle filters' block kernels, one set per instruction-set level.
#pragma once

#include "../frame/dispatch.h"
#include "despeckle.h"

namespace tavrelo {

struct DespeckleKernels {
  // Offsets from..to-1 while no block would change a byte; returns the
  // first offset of the first block that would (the scalar walk takes it),
  // or where the whole blocks end.
  std::ptrdiff_t (*unchanged_blocks)(const std::uint8_t* p, const Band& b, std::ptrdiff_t from,
                                     std::ptrdiff_t to);
  // The four-neighbour pass over from..to-1 in whole blocks; returns the
  // first offset not done.
  std::ptrdiff_t (*crude)(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin,
                          const Band& b, std::ptrdiff_t from, std::ptrdiff_t to);
};

extern const DespeckleKernels kDespeckleKernels[kLevels];

// The kernels of each level (despeckle_vector.inc); SSSE3 takes SSE2's.
namespace sse2 {
#include "despeckle_level.inc"
}  // namespace sse2
namespace avx2 {
#include "despeckle_level.inc"
}  // namespace avx2

}  // namespace tavrelo
