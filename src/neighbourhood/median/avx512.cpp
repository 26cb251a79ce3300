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
// What the networks (rows.inc) take of a level's vectors.
struct V {
  using R = __m512i;
  static constexpr int kBytes = 64;
  static R load(const void* p) { return _mm512_loadu_si512(p); }
  static void store(void* p, R v) { _mm512_storeu_si512(p, v); }
  static R min_u8(R a, R b) { return _mm512_min_epu8(a, b); }
  static R max_u8(R a, R b) { return _mm512_max_epu8(a, b); }
};
}  // namespace

#include "rows.inc"

using avx2::histogram;

TAVRELO_MEDIAN_ROW(avx512)

#endif

}  // namespace avx512
}  // namespace tavrelo
