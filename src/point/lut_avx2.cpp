#include <immintrin.h>

#include "lut.h"

namespace tavrelo {
namespace {

// 32 bytes through the sliced table (see shuffle_slices).
inline __m256i lookup(__m256i x, const __m256i* s) {
  const __m256i step = _mm256_set1_epi8(16);
  __m256i lo = x;
  __m256i hi = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i a = _mm256_shuffle_epi8(s[0], lo);
  __m256i b = _mm256_shuffle_epi8(s[8], hi);
  for (int k = 1; k < 8; ++k) {
    lo = _mm256_subs_epi8(lo, step);
    hi = _mm256_subs_epi8(hi, step);
    a = _mm256_xor_si256(a, _mm256_shuffle_epi8(s[k], lo));
    b = _mm256_xor_si256(b, _mm256_shuffle_epi8(s[k + 8], hi));
  }
  return _mm256_xor_si256(a, b);
}

}  // namespace

void apply_table_avx2(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  alignas(32) std::uint8_t slices[16][16];
  shuffle_slices(table, slices);
  __m256i s[16];
  for (int i = 0; i < 16; ++i)
    s[i] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(slices[i])));
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    __m256i x0 = _mm256_loadu_si256(p), x1 = _mm256_loadu_si256(p + 1);
    _mm256_storeu_si256(p, lookup(x0, s));
    _mm256_storeu_si256(p + 1, lookup(x1, s));
  }
  for (; i + 32 <= count; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    _mm256_storeu_si256(p, lookup(_mm256_loadu_si256(p), s));
  }
  apply_table_scalar(bytes + i, count - i, table);
}

void add_clamped_avx2(std::uint8_t* bytes, std::size_t count, int offset) {
  const __m256i up = _mm256_set1_epi8(static_cast<char>(offset > 0 ? offset : 0));
  const __m256i down = _mm256_set1_epi8(static_cast<char>(offset < 0 ? -offset : 0));
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
    __m256i x = _mm256_loadu_si256(p);
    _mm256_storeu_si256(p, _mm256_subs_epu8(_mm256_adds_epu8(x, up), down));
  }
  add_clamped_scalar(bytes + i, count - i, offset);
}

}  // namespace tavrelo
