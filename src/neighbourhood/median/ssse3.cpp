// The median kernels for SSSE3: the column histograms with 128-bit counts,
// compiled for SSSE3, which measures a few per cent faster than SSE2's; the
// networks are SSE2's, which a network of minima and maxima compiles to
// exactly. Compiled twice, the row with TAVRELO_MEDIAN_NETWORKS and the
// column histograms without (CMakeLists.txt).
#include <tmmintrin.h>

#include <climits>
#include <cstring>

#include "median.h"

namespace tavrelo {
namespace ssse3 {
namespace {
#include "../../frame/simd128.h"
}  // namespace

#if defined(TAVRELO_MEDIAN_NETWORKS)

using sse2::rows3;
using sse2::rows4;
using sse2::rows5;
using sse2::rows6;
using sse2::rows7;
using sse2::rows8;
using sse2::rows9;
using sse2::rank;
using sse2::rank_rows;

TAVRELO_MEDIAN_ROW(ssse3)

#else

#include "counts.inc"
#include "counts128.inc"
#include "columns.inc"

void own::histogram(const HistogramJob& job) { histogram_with<Ops>(job); }

#endif

}  // namespace ssse3
}  // namespace tavrelo
