// The median kernels for SSE2: the networks with 16 bytes a vector, the
// column histograms with 128-bit counts.
#include <emmintrin.h>

#include <climits>
#include <cstring>

#include "median.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../../frame/simd128.h"
}  // namespace

#include "rows.inc"
#include "counts.inc"
#include "counts128.inc"
#include "columns.inc"

void own::histogram(const HistogramJob& job) { histogram_with<Ops>(job); }

TAVRELO_MEDIAN_ROW(sse2)

}  // namespace sse2
}  // namespace tavrelo
