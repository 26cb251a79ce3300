// The median from column histograms for SSSE3, with 128-bit counts.
#include <tmmintrin.h>

#include <climits>
#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace ssse3 {
namespace {

#include "median_ops128.inc"

// Three channels' counts in 128-bit registers would take 15 of 16; in
// 32-bit mode they lie in the frame either way, and unrolled in fixed
// slots of it, which measures faster than counts indexed by channel.
constexpr int kUnrolledChannels = sizeof(void*) == 8 ? 1 : 3;

}  // namespace

#include "median_ctmf.inc"

}  // namespace ssse3
}  // namespace tavrelo
