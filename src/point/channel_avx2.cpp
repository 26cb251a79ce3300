#include <immintrin.h>

#include "channel.h"

namespace tavrelo {

void copy_channel0_avx2(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                        int bpp) {
  std::size_t i = 0;
  if (bpp == 3) {
    // 16 channel-0 bytes from 48 pixel bytes: each 16-byte load gives the
    // bytes at 0, 3, 6, ... of its own share.
    const __m128i a = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 3 * i;
      __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), a);
      x = _mm_or_si128(x, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), b));
      x = _mm_or_si128(x, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), x);
    }
  } else if (bpp == 4) {
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 4 * i;
      __m256i x0 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), pick);
      __m256i x1 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), pick);
      // dwords 0 and 4 of each now hold 4 channel-0 bytes each.
      __m256i u = _mm256_unpacklo_epi32(x0, x1);  // x0.0 x1.0 . . | x0.4 x1.4 . .
      u = _mm256_permutevar8x32_epi32(u, order);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm256_castsi256_si128(u));
    }
  }
  copy_channel0_scalar(target + i, pixels + i * bpp, count - i, bpp);
}

void template_pass_avx2(std::uint8_t* pixels, std::size_t count, int bpp) {
  if (bpp > 4) {
    template_pass_scalar(pixels, count, bpp);
    return;
  }
  // Per-byte masks over 96 bytes, a multiple of 2, 3 and 4 bytes: which
  // bytes are halved and which are kept.
  alignas(32) std::uint8_t half[96], keep[96];
  for (int j = 0; j < 96; ++j) {
    half[j] = (j % bpp == 1) ? 0xFF : 0;
    keep[j] = (j % bpp < 3) ? 0xFF : 0;
  }
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const std::size_t bytes = count * static_cast<std::size_t>(bpp);
  std::size_t i = 0;
  for (; i + 96 <= bytes; i += 96) {
    for (int j = 0; j < 3; ++j) {
      __m256i* p = reinterpret_cast<__m256i*>(pixels + i + 32 * j);
      const __m256i x = _mm256_loadu_si256(p);
      const __m256i h = _mm256_and_si256(_mm256_srli_epi16(x, 1), low7);
      const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(half + 32 * j));
      const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(keep + 32 * j));
      _mm256_storeu_si256(p, _mm256_and_si256(_mm256_blendv_epi8(x, h, m), k));
    }
  }
  template_pass_scalar(pixels + i, (bytes - i) / bpp, bpp);
}

}  // namespace tavrelo
