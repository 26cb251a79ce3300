#include <immintrin.h>

#include "grey.h"

namespace tavrelo {

void threshold_run_avx2(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper) {
  // v > t is max(v, t + 1) == v; v < t is min(v, t - 1) == v. Nothing is
  // above 255 or below 0.
  if ((upper && t == 255) || (!upper && t == 0)) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = 0;
    return;
  }
  const __m256i bound = _mm256_set1_epi8(static_cast<char>(upper ? t + 1 : t - 1));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    const __m256i v = _mm256_loadu_si256(p);
    const __m256i e = upper ? _mm256_max_epu8(v, bound) : _mm256_min_epu8(v, bound);
    _mm256_storeu_si256(p, _mm256_cmpeq_epi8(e, v));
  }
  threshold_run_scalar(bytes + i, count - i, t, upper);
}

namespace {

// Channel bytes of 4 pixels (12 bytes per 128-bit half) as 16-bit pairs:
// (b0, b1) and (b2, 0) in each pixel's 32-bit lane.
inline void split(__m256i v, __m256i& b01, __m256i& b2) {
  const __m256i c01 = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,
                                       0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i c2 = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,
                                      2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  b01 = _mm256_shuffle_epi8(v, c01);
  b2 = _mm256_shuffle_epi8(v, c2);
}

inline __m256i weighted8(__m256i v) {
  __m256i b01, b2;
  split(v, b01, b2);
  const __m256i d = _mm256_add_epi32(_mm256_madd_epi16(b01, _mm256_set1_epi32(299 | (587 << 16))),
                                     _mm256_madd_epi16(b2, _mm256_set1_epi32(114)));
  // Round half up: floor((D + 500) / 1000). n is below 2^18, exact as a
  // single; the single nearest 0.001 lies above it by 5e-8, so the product
  // is never below an integer quotient and stays far below the next one
  // (at least 0.001 away): truncation gives the floor.
  const __m256i n = _mm256_add_epi32(d, _mm256_set1_epi32(500));
  const __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(0.001f));
  __m256i g = _mm256_cvttps_epi32(q);
  // Ties (n a multiple of 1000) go down unless the gap E says the double
  // sum lies above the tie, or it is a true tie and down would be odd.
  // n is a multiple of 1000 exactly when the quotient's fraction is tiny:
  // below 3e-5 for a multiple (the product is never below the integer),
  // above 0.00098 for any other n.
  const __m256i tie = _mm256_castps_si256(
      _mm256_cmp_ps(_mm256_sub_ps(q, _mm256_cvtepi32_ps(g)), _mm256_set1_ps(0.0005f), _CMP_LT_OQ));
  if (!_mm256_testz_si256(tie, tie)) {
    const auto gap = [](std::int64_t a, std::int64_t b) {
      return _mm256_set1_epi32(static_cast<int>((a & 0xFFFF) | ((b & 0xFFFF) << 16)));
    };
    const __m256i e = _mm256_add_epi32(_mm256_madd_epi16(b01, gap(kGap0, kGap1)),
                                       _mm256_madd_epi16(b2, gap(kGap2, 0)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i g_even = _mm256_cmpeq_epi32(_mm256_and_si256(g, _mm256_set1_epi32(1)), zero);
    const __m256i keep = _mm256_or_si256(_mm256_cmpgt_epi32(e, zero),
                                         _mm256_and_si256(g_even, _mm256_cmpeq_epi32(e, zero)));
    g = _mm256_add_epi32(g, _mm256_andnot_si256(keep, tie));  // tie & !keep: g - 1
  }
  return g;
}

inline __m256i plain8(__m256i v) {
  __m256i b01, b2;
  split(v, b01, b2);
  const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(b01, _mm256_set1_epi32(1 | (1 << 16))), b2);
  // floor(s / 3) = (s * 43691) >> 17 for s up to 765
  return _mm256_srli_epi32(_mm256_mullo_epi32(s, _mm256_set1_epi32(43691)), 17);
}

inline __m256i load8(const std::uint8_t* p) {  // pixels 0-3 low half, 4-7 high half
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12),
                             reinterpret_cast<const __m128i*>(p));
}

}  // namespace

void grey_pixels3_avx2(std::uint8_t* p, std::size_t count, bool weighted) {
  // 16 pixels (48 bytes) a round: all loads first (they read 4 bytes past
  // the 48, hence the margin), then three stores of exactly 48 bytes.
  const __m128i out0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i out1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i out2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 18 <= count; i += 16, p += 48) {
    const __m256i a = load8(p), b = load8(p + 24);
    const __m256i ga = weighted ? weighted8(a) : plain8(a);
    const __m256i gb = weighted ? weighted8(b) : plain8(b);
    const __m256i w = _mm256_packus_epi16(_mm256_packs_epi32(ga, gb), _mm256_setzero_si256());
    const __m128i g = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(g, out0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(g, out1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(g, out2));
  }
  grey_pixels3_scalar(p, count - i, weighted);
}

}  // namespace tavrelo
