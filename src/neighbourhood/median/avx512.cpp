// The median kernels for AVX-512 (F, BW, VL): the networks with 64 bytes a
// vector; the column histograms of windows 16 to 255 (8-bit counts in the
// columns, 16-bit in the window) with two hot segments in one 512-bit
// vector, searched through mask compares, the other windows' AVX2's. Compiled
// twice, the networks with TAVRELO_MEDIAN_NETWORKS and the column
// histograms without (CMakeLists.txt); the row is in the networks' unit.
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

TAVRELO_MEDIAN_ROW(avx512)

#else

namespace {
#include "../../frame/simd256.h"
}  // namespace

#include "counts.inc"
#include "counts256.inc"

namespace {

// Windows up to 255 x 255: 8-bit counts in the columns, 16-bit in the
// window, its two hot segments in one vector.
struct Ops512 : Columns8 {
  using Vec = __m256i;
  static Vec get(const std::uint16_t* p) { return V::load(p); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm256_sub_epi16(_mm256_add_epi16(acc, widen8(in)), widen8(out));
  }
  static unsigned search(Vec x, std::uint16_t rank) {
    return lowest(_mm256_cmpge_epu16_mask(x, _mm256_set1_epi16(static_cast<short>(rank))) | 0x8000u);
  }
  static constexpr unsigned kHot = 2;
  struct Hot {
    __m512i v;
  };
  static Hot get_hot(const std::uint16_t* p) { return {_mm512_loadu_si512(p)}; }
  static void put_hot(std::uint16_t* p, Hot h) { _mm512_storeu_si512(p, h.v); }
  static Hot slid_hot(Hot h, const std::uint8_t* in, const std::uint8_t* out) {
    return {_mm512_sub_epi16(_mm512_add_epi16(h.v, _mm512_cvtepu8_epi16(V::load(in))), _mm512_cvtepu8_epi16(V::load(out)))};
  }
  static unsigned search_hot(Hot h, unsigned index, std::uint16_t left) {
    const unsigned mask = _mm512_cmpge_epu16_mask(h.v, _mm512_set1_epi16(static_cast<short>(left)));
    return lowest((mask >> (16 * index)) | 0x8000u);
  }
};

}  // namespace

#include "columns.inc"

// Other counts measure faster as AVX2 compiles them.
void own::histogram(const HistogramJob& job) {
  if (job.count_bytes == 1)
    columns_any<std::uint8_t, std::uint16_t, Ops512>(job);
  else
    avx2::histogram(job);
}

#endif

}  // namespace avx512
}  // namespace tavrelo
