// The median from column histograms for SSE2, with 128-bit counts.
#include <emmintrin.h>

#include <climits>
#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace sse2 {
namespace {

#include "median_ops128.inc"

}  // namespace

#include "median_ctmf.inc"

}  // namespace sse2
}  // namespace tavrelo
