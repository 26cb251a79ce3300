// The median kernels for AVX-512 (F, BW, VL): the networks with 64 bytes a
// vector; the column histograms are AVX2's. Compiled twice, the networks
// with TAVRELO_MEDIAN_NETWORKS and the column histograms without
// (CMakeLists.txt); the row is in the networks' unit.
#include <immintrin.h>

#include <cstring>
#include <array>

#include "median.h"

namespace tavrelo {
namespace avx512 {

#if defined(TAVRELO_MEDIAN_NETWORKS)

namespace {
#include "../../frame/simd512.h"
}  // namespace

#include "rows.inc"

using avx2::histogram;

TAVRELO_MEDIAN_ROW(avx512)

#endif

}  // namespace avx512
}  // namespace tavrelo
