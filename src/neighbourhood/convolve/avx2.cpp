// The convolution kernels for AVX2: 32 bytes a vector.
#include <immintrin.h>

#include "convolve.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../../frame/simd256.h"
}  // namespace
#include "kernels.inc"

void own::filter(Kernel k, const Chunk& c) { filter_v<V>(k, c); }

// 16-byte shuffles pack pixels as fast as wider ones would.
using ssse3::gather3;
using ssse3::scatter3;

TAVRELO_CONVOLVE_ROW(avx2)

}  // namespace avx2
}  // namespace tavrelo
