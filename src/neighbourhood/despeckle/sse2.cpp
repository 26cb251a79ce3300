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

// SSSE3 adds nothing the despeckle blocks can use: its row is SSE2's.
namespace ssse3 {
using sse2::unchanged_blocks;
using sse2::crude;

TAVRELO_DESPECKLE_ROW(ssse3)

}  // namespace ssse3

}  // namespace tavrelo
