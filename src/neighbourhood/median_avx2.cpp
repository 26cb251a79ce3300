#include <immintrin.h>

#include <algorithm>

#include "median.h"

namespace tavrelo {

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

void rank25_row_avx2(const std::uint8_t* const sorted[5], std::uint8_t* out, std::size_t bytes,
                     int bpp, int rank) {
  auto kernel = [&](std::size_t i) {
    __m256i s[25];
    for (int g = 0; g < 5; ++g)  // column offset g - 2; the arrays start 2 bpp early
      for (int r = 0; r < 5; ++r) s[5 * g + r] = load(sorted[r] + i + static_cast<std::size_t>(g * bpp));
    const __m256i v = rank == 9 ? rank9_of_25(s) : rank13_of_25(s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
  };
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) kernel(i);
  if (i < bytes) kernel(bytes - 32);  // the tail, overlapping
}

void sort_columns5_avx2(const std::uint8_t* const rows[5], std::uint8_t* const sorted[5],
                        std::size_t bytes) {
  auto sort = [&](std::size_t i) {
    __m256i v[5];
    for (int k = 0; k < 5; ++k) v[k] = load(rows[k] + i);
    // The nine comparisons that sort five.
    static constexpr int net[9][2] = {{0, 1}, {3, 4}, {2, 4}, {2, 3}, {1, 4},
                                      {0, 3}, {0, 2}, {1, 3}, {1, 2}};
    for (const auto& c : net) {
      const __m256i lo = _mm256_min_epu8(v[c[0]], v[c[1]]);
      v[c[1]] = _mm256_max_epu8(v[c[0]], v[c[1]]);
      v[c[0]] = lo;
    }
    for (int k = 0; k < 5; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(sorted[k] + i), v[k]);
  };
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) sort(i);
  if (i < bytes && bytes >= 32) sort(bytes - 32);
  for (std::size_t j = bytes < 32 ? i : bytes; j < bytes; ++j) {
    std::uint8_t w[5];
    for (int k = 0; k < 5; ++k) w[k] = rows[k][j];
    std::sort(w, w + 5);
    for (int k = 0; k < 5; ++k) sorted[k][j] = w[k];
  }
}

std::size_t median3_pair_avx2(const std::uint8_t* const rows[4], std::uint8_t* out0,
                              std::uint8_t* out1, std::size_t from, std::size_t to, int bpp) {
  std::size_t i = from;
  for (; i + 32 <= to; i += 32) {
    __m256i lo0[3], mid0[3], hi0[3], lo1[3], mid1[3], hi1[3];
    for (int k = 0; k < 3; ++k) {  // columns left, centre, right
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) + (k - 1) * bpp;
      const __m256i a = load(rows[1] + at), b = load(rows[2] + at);
      const __m256i l = _mm256_min_epu8(a, b), h = _mm256_max_epu8(a, b);
      const __m256i top = load(rows[0] + at), bottom = load(rows[3] + at);
      lo0[k] = _mm256_min_epu8(l, top);
      hi0[k] = _mm256_max_epu8(h, top);
      mid0[k] = _mm256_max_epu8(l, _mm256_min_epu8(h, top));
      lo1[k] = _mm256_min_epu8(l, bottom);
      hi1[k] = _mm256_max_epu8(h, bottom);
      mid1[k] = _mm256_max_epu8(l, _mm256_min_epu8(h, bottom));
    }
    auto combine = [](const __m256i* lo, const __m256i* mid, const __m256i* hi) {
      const __m256i l = _mm256_max_epu8(_mm256_max_epu8(lo[0], lo[1]), lo[2]);
      const __m256i m = med3(mid[0], mid[1], mid[2]);
      const __m256i h = _mm256_min_epu8(_mm256_min_epu8(hi[0], hi[1]), hi[2]);
      return med3(l, m, h);
    };
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + i), combine(lo0, mid0, hi0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + i), combine(lo1, mid1, hi1));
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
