#include <tmmintrin.h>

#include "lut.h"

namespace tavrelo {

void apply_table_ssse3(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  alignas(16) std::uint8_t slices[16][16];
  shuffle_slices(table, slices);
  const __m128i step = _mm_set1_epi8(16);
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i* s = reinterpret_cast<const __m128i*>(slices);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(bytes + i);
    __m128i lo = _mm_loadu_si128(p);
    __m128i hi = _mm_xor_si128(lo, flip);
    __m128i acc = _mm_xor_si128(_mm_shuffle_epi8(_mm_load_si128(s), lo),
                                _mm_shuffle_epi8(_mm_load_si128(s + 8), hi));
    for (int k = 1; k < 8; ++k) {
      lo = _mm_subs_epi8(lo, step);
      hi = _mm_subs_epi8(hi, step);
      acc = _mm_xor_si128(acc, _mm_shuffle_epi8(_mm_load_si128(s + k), lo));
      acc = _mm_xor_si128(acc, _mm_shuffle_epi8(_mm_load_si128(s + k + 8), hi));
    }
    _mm_storeu_si128(p, acc);
  }
  apply_table_scalar(bytes + i, count - i, table);
}

}  // namespace tavrelo
