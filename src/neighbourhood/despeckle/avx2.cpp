// The despeckle kernels for AVX2: 32 bytes a vector.
#include <immintrin.h>

#include "despeckle.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../../frame/simd256.h"
}  // namespace
#include "kernels.inc"

TAVRELO_DESPECKLE_ROW(avx2)

}  // namespace avx2
}  // namespace tavrelo
