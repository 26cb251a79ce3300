// The despeckle kernels for AVX-512 (F, BW, VL): AVX2's until a kernel of
// its own measures faster.
#include "despeckle.h"

namespace tavrelo {
namespace avx512 {

using avx2::unchanged_blocks;
using avx2::crude;

TAVRELO_DESPECKLE_ROW(avx512)

}  // namespace avx512
}  // namespace tavrelo
