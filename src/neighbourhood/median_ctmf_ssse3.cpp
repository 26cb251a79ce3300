// The median from column histograms for SSSE3, with 128-bit counts.
#include <tmmintrin.h>

#include <climits>
#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace ssse3 {
namespace {

#include "median_ops128.inc"

}  // namespace

#include "median_ctmf.inc"

}  // namespace ssse3
}  // namespace tavrelo
