#include <immintrin.h>

#include "median.h"

namespace tavrelo {
namespace avx2 {
#include "median_rows.inc"
}  // namespace avx2

void sort_columns_avx2(const Median3Job& job) { avx2::sort_columns(job); }
void median3_row_avx2(const Median3Job& job) { avx2::median3_row(job); }

namespace {

inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Sorted triple of three vectors.
inline void sort3(__m256i a, __m256i b, __m256i c, __m256i& lo, __m256i& mid, __m256i& hi) {
  const __m256i l = _mm256_min_epu8(a, b), h = _mm256_max_epu8(a, b);
  lo = _mm256_min_epu8(l, c);
  hi = _mm256_max_epu8(h, c);
  mid = _mm256_max_epu8(l, _mm256_min_epu8(h, c));
}

inline __m256i med3(__m256i a, __m256i b, __m256i c) {
  return _mm256_max_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(_mm256_max_epu8(a, b), c));
}

#include "rank25.inc"

}  // namespace

std::size_t rank25_direct_avx2(const std::uint8_t* const rows[5], std::uint8_t* out,
                               std::size_t from, std::size_t to, int bpp, int rank) {
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {
    __m256i s[25];
    for (int dy = 0; dy < 5; ++dy)
      for (int dx = 0; dx < 5; ++dx)
        s[5 * dy + dx] = load(rows[dy] + (static_cast<std::ptrdiff_t>(i) + (dx - 2) * bpp));
    const __m256i r = rank == 9 ? rank9_of_25(s) : rank13_of_25(s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
  }
  return i;
}

std::size_t median3_direct_avx2(const std::uint8_t* const rows[3], std::uint8_t* out,
                                std::size_t from, std::size_t to, int bpp) {
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {
    __m256i lo[3], mid[3], hi[3];
    for (int k = 0; k < 3; ++k) {  // columns left, centre, right
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) + (k - 1) * bpp;
      sort3(load(rows[0] + at), load(rows[1] + at), load(rows[2] + at), lo[k], mid[k], hi[k]);
    }
    const __m256i l = _mm256_max_epu8(_mm256_max_epu8(lo[0], lo[1]), lo[2]);
    const __m256i m = med3(mid[0], mid[1], mid[2]);
    const __m256i h = _mm256_min_epu8(_mm256_min_epu8(hi[0], hi[1]), hi[2]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), med3(l, m, h));
  }
  return i;
}

}  // namespace tavrelo
