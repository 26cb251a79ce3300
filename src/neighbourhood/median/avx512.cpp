// The median kernels for AVX-512 (F, BW, VL): AVX2's until a kernel of its
// own measures faster. Compiled twice, the row with TAVRELO_MEDIAN_NETWORKS
// and the column histograms without (CMakeLists.txt); all of it is the row.
#include "median.h"

namespace tavrelo {
namespace avx512 {

#if defined(TAVRELO_MEDIAN_NETWORKS)

using avx2::rows3;
using avx2::rows4;
using avx2::rows5;
using avx2::rows6;
using avx2::rows7;
using avx2::rows8;
using avx2::rows9;
using avx2::histogram;

TAVRELO_MEDIAN_ROW(avx512)

#endif

}  // namespace avx512
}  // namespace tavrelo
