// The median kernels for AVX2: the networks with 32 bytes a vector; the
// column histograms with the counts of counts256.inc (16 counts of 8 bits
// in one 128-bit vector, of 16 bits in one 256-bit vector, of 32 bits in
// two), which the AVX-512 level shares. Compiled twice, the
// networks with TAVRELO_MEDIAN_NETWORKS and the column histograms without
// (CMakeLists.txt).
#include <immintrin.h>

#include <cstring>
#include <array>

#include "median.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../../frame/simd256.h"
}  // namespace

#if defined(TAVRELO_MEDIAN_NETWORKS)

#include "rows.inc"

TAVRELO_MEDIAN_ROW(avx2)

#else

#include "counts.inc"
#include "counts256.inc"

namespace {
template <class ColT, class KerT>
using Ops = Ops256<ColT, KerT>;
}  // namespace

#include "columns.inc"

void own::histogram(const HistogramJob& job) { histogram_with<Ops>(job); }

#endif

}  // namespace avx2
}  // namespace tavrelo
