#include <immintrin.h>

#include "convolve_kernels.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
}  // namespace
#include "convolve_vector.inc"
}  // namespace avx2
}  // namespace tavrelo
