#include <immintrin.h>

#include "despeckle_kernels.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
}  // namespace
#include "despeckle_vector.inc"
}  // namespace avx2
}  // namespace tavrelo
