// The despeckle kernels for SSE2: 16 bytes a vector.
#include <emmintrin.h>

#include "despeckle.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../../frame/simd128.h"
}  // namespace
#include "kernels.inc"

TAVRELO_DESPECKLE_ROW(sse2)

}  // namespace sse2
}  // namespace tavrelo
