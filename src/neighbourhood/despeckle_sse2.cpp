#include <emmintrin.h>

#include "despeckle_kernels.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../frame/simd128.h"
}  // namespace
#include "despeckle_vector.inc"
}  // namespace sse2
}  // namespace tavrelo
