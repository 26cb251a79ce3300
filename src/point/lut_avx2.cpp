#include <immintrin.h>

#include "lut.h"

namespace tavrelo {

void apply_table_avx2(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  alignas(32) std::uint8_t slices[16][16];
  shuffle_slices(table, slices);
  __m256i s[16];
  for (int i = 0; i < 16; ++i)
    s[i] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(slices[i])));
  const __m256i step = _mm256_set1_epi8(16);
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    __m256i lo = _mm256_loadu_si256(p);
    __m256i hi = _mm256_xor_si256(lo, flip);
    __m256i acc = _mm256_xor_si256(_mm256_shuffle_epi8(s[0], lo), _mm256_shuffle_epi8(s[8], hi));
    for (int k = 1; k < 8; ++k) {
      lo = _mm256_subs_epi8(lo, step);
      hi = _mm256_subs_epi8(hi, step);
      acc = _mm256_xor_si256(acc, _mm256_shuffle_epi8(s[k], lo));
      acc = _mm256_xor_si256(acc, _mm256_shuffle_epi8(s[k + 8], hi));
    }
    _mm256_storeu_si256(p, acc);
  }
  apply_table_scalar(bytes + i, count - i, table);
}

}  // namespace tavrelo
