#include <immintrin.h>

#include "despeckle_kernels.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
#include "despeckle_vector.inc"
}  // namespace

std::ptrdiff_t unchanged_blocks(const std::uint8_t* p, const Band& b, std::ptrdiff_t from,
                                std::ptrdiff_t to) {
  return unchanged_blocks_v<V>(p, b, from, to);
}

std::ptrdiff_t crude(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin,
                     const Band& b, std::ptrdiff_t from, std::ptrdiff_t to) {
  return crude_v<V>(p, saved, origin, b, from, to);
}

}  // namespace avx2
}  // namespace tavrelo
