// The median kernels for SSE2: the networks with 16 bytes a vector, the
// column histograms with 128-bit counts. Compiled twice, the networks with
// TAVRELO_MEDIAN_NETWORKS and the column histograms without
// (CMakeLists.txt).
#include <emmintrin.h>

#include <climits>
#include <cstring>
#include <array>

#include "median.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../../frame/simd128.h"
}  // namespace

#if defined(TAVRELO_MEDIAN_NETWORKS)

#include "rows.inc"

TAVRELO_MEDIAN_ROW(sse2)

#else

#include "counts.inc"
#include "counts128.inc"
#include "columns.inc"

void own::histogram(const HistogramJob& job) { histogram_with<Ops>(job); }

#endif

}  // namespace sse2
}  // namespace tavrelo
