#include <immintrin.h>

#include "despeckle.h"

namespace tavrelo {
namespace {

inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

// 32 offsets at a time, with the neighbours as they stand. If no offset of
// the block would change, that is also what the in-place walk finds: the
// first offset sees only final values, and by induction every later one
// sees values that did not change. The walk stops at the first block where
// some offset would change.
std::ptrdiff_t despeckle_avx2(std::uint8_t* p, const Band& b, std::ptrdiff_t from, std::ptrdiff_t to) {
  const std::ptrdiff_t d[8] = {-b.bpp, b.bpp, -b.stride, b.stride, b.stride - b.bpp,
                             b.stride + b.bpp, -b.stride - b.bpp, -b.stride + b.bpp};
  const __m256i above = _mm256_set1_epi8(static_cast<char>(b.tolerance + 1));
  const __m256i three = _mm256_set1_epi8(3);
  std::ptrdiff_t i = from;
  for (; i + 32 <= to; i += 32) {
    const __m256i c = load(p + i);
    __m256i count = _mm256_setzero_si256();
    for (std::ptrdiff_t k : d) {
      const __m256i n = load(p + i + k);
      const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(n, c), _mm256_subs_epu8(c, n));
      // diff > tolerance: max(diff, tolerance + 1) == diff
      count = _mm256_sub_epi8(count, _mm256_cmpeq_epi8(_mm256_max_epu8(diff, above), diff));
    }
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi8(count, three))) return i;
  }
  return i;
}

// The entry values never change, so every offset is independent: 16 at a
// time in 16-bit lanes.
std::ptrdiff_t despeckle_crude_avx2(std::uint8_t* p, const std::uint8_t* saved,
                                    std::ptrdiff_t origin, const Band& b, std::ptrdiff_t from,
                                    std::ptrdiff_t to) {
  const __m256i tol = _mm256_set1_epi16(static_cast<short>(b.tolerance));
  std::ptrdiff_t i = from;
  auto widen = [](const std::uint8_t* q) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
  };
  for (; i + 16 <= to; i += 16) {
    const std::uint8_t* e = saved + (i - origin);  // byte i on entry
    const __m256i s = _mm256_add_epi16(_mm256_add_epi16(widen(e - b.bpp), widen(e + b.bpp)),
                                       _mm256_add_epi16(widen(e - b.stride), widen(p + i + b.stride)));
    const __m256i c = widen(p + i);
    const __m256i diff = _mm256_abs_epi16(_mm256_sub_epi16(c, s));
    const __m256i change = _mm256_cmpgt_epi16(diff, tol);
    const __m256i r = _mm256_blendv_epi8(c, _mm256_srli_epi16(s, 2), change);
    // Pack the 16 words back to bytes (all lie in 0..255).
    const __m256i packed = _mm256_packus_epi16(r, r);
    const __m256i ordered = _mm256_permute4x64_epi64(packed, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm256_castsi256_si128(ordered));
  }
  return i;
}

}  // namespace tavrelo
