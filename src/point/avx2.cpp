// The point kernels for AVX2: 32 bytes a vector.
#include <immintrin.h>

#include <cstring>

#include "point.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
#include "kernels.inc"

// Eight 3-byte pixels, 0-3 in the low half and 4-7 in the high half, one
// per 32-bit lane as (b0, b2) and (b1, 0) in 16-bit pairs. Reads 28 bytes.
inline void split8(const std::uint8_t* p, __m256i& even, __m256i& odd) {
  const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12),
                                        reinterpret_cast<const __m128i*>(p));
  even = _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1,
                                                 0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1));
  odd = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,
                                                1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
}

}  // namespace

void own::apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  apply_table_sliced<V>(bytes, count, table);
}

void own::add_clamped(std::uint8_t* bytes, std::size_t count, int offset) {
  add_clamped_v<V>(bytes, count, offset);
}

void own::add_clamped_strided(std::uint8_t* bytes, std::size_t count, int offset, int period,
                         int width) {
  add_clamped_strided_v<V>(bytes, count, offset, period, width);
}

void own::grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted) {
  // 16 pixels (48 bytes) a round: all loads first (they read 4 bytes past
  // the 48, hence the margin), then three stores of exactly 48 bytes. The
  // grey values come in the lane order of the packs, pixels 0-3, 8-11 |
  // 4-7, 12-15, which the permute puts right.
  const __m128i out0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i out1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i out2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 18 <= count; i += 16, p += 48) {
    __m256i ea, oa, eb, ob;
    split8(p, ea, oa);
    split8(p + 24, eb, ob);
    const __m256i g16 = weighted ? weighted_grey_v<V>(ea, oa, eb, ob) : plain_grey_v<V>(ea, oa, eb, ob);
    const __m256i w = _mm256_packus_epi16(g16, _mm256_setzero_si256());
    const __m128i g = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, order));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(g, out0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(g, out1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(g, out2));
  }
  grey_pixels3_scalar(p, count - i, weighted);
}

void own::threshold_run(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper) {
  threshold_v<V>(bytes, count, t, upper);
}

// Four bytes per pixel, 16 pixels a round; the 16-byte shuffles of the
// earlier level do the other depths as well as wider ones would.
void own::copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp) {
  if (bpp != 4) {
    ssse3::copy_channel0(target, pixels, count, bpp);
    return;
  }
  const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const std::uint8_t* s = pixels + 4 * i;
    __m256i x0 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), pick);
    __m256i x1 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), pick);
    // dwords 0 and 4 of each now hold 4 channel-0 bytes each.
    __m256i u = _mm256_unpacklo_epi32(x0, x1);  // x0.0 x1.0 . . | x0.4 x1.4 . .
    u = _mm256_permutevar8x32_epi32(u, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm256_castsi256_si128(u));
  }
  copy_channel0_scalar(target + i, pixels + 4 * i, count - i, 4);
}

void own::template_pass(std::uint8_t* pixels, std::size_t count, int bpp) {
  template_pass_v<V>(pixels, count, bpp);
}

TAVRELO_POINT_ROW(avx2)

}  // namespace avx2
}  // namespace tavrelo
