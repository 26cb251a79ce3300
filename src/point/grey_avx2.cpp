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

void grey_pixels3_avx2(std::uint8_t* p, std::size_t count, bool weighted) {
  grey_pixels3_scalar(p, count, weighted);
}

}  // namespace tavrelo
