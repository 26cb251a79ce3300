// The median from column histograms for SSE2, with 128-bit counts.
#include <emmintrin.h>

#include <climits>
#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace sse2 {
namespace {

#include "median_ops128.inc"

// Three channels' counts in 128-bit registers would take 15 of 16.
constexpr int kUnrolledChannels = 1;

}  // namespace

#include "median_ctmf.inc"

}  // namespace sse2
}  // namespace tavrelo
