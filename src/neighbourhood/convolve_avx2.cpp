#include <immintrin.h>

#include "convolve.h"

namespace tavrelo {
namespace avx2 {
#include "convolve_rows.inc"
}  // namespace avx2

void vertical_sums_avx2(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3,
                        std::int16_t* v5) {
  avx2::vertical_sums(rows, bytes, v3, v5);
}

namespace {

// 16 bytes of the row in 16-bit lanes: the same arithmetic as the plain
// loop, which the compiler would widen to 32 bits.
template <Kernel K>
inline __m256i sixteen(const std::int16_t* v3, const std::int16_t* v5, const std::uint8_t* c,
                       std::ptrdiff_t b) {
  auto at = [](const std::int16_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
  const __m256i box5 = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_add_epi16(at(v5 - 2 * b), at(v5 - b)), _mm256_add_epi16(at(v5), at(v5 + b))),
      at(v5 + 2 * b));
  const __m256i box3 = _mm256_add_epi16(_mm256_add_epi16(at(v3 - b), at(v3)), at(v3 + b));
  const __m256i centre = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
  const __m256i c14 = _mm256_sub_epi16(_mm256_slli_epi16(centre, 4), _mm256_slli_epi16(centre, 1));
  if (K == Kernel::Blur) {
    const __m256i s = _mm256_add_epi16(_mm256_add_epi16(box5, box3), c14);
    const __m256i m = _mm256_srli_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(23)), 4);
    return _mm256_mulhi_epu16(m, _mm256_set1_epi16(21846));
  }
  const __m256i s = _mm256_add_epi16(
      _mm256_sub_epi16(_mm256_add_epi16(box3, _mm256_add_epi16(box3, box3)), box5), c14);
  const __m256i odd = _mm256_and_si256(_mm256_srai_epi16(s, 4), _mm256_set1_epi16(1));
  return _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(7)), odd), 4);
}

template <Kernel K>
void row_avx2(const RowJob& job) {
  const std::ptrdiff_t b = job.bpp, p = 2 * b, n = static_cast<std::ptrdiff_t>(job.bytes);
  const std::int16_t* v3 = job.v3 + p;
  const std::int16_t* v5 = job.v5 + p;
  std::ptrdiff_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i lo = sixteen<K>(v3 + i, v5 + i, job.centre + i, b);
    const __m256i hi = sixteen<K>(v3 + i + 16, v5 + i + 16, job.centre + i + 16, b);
    // Saturating pack: the clamp of the sharpen, exact for the blur.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(job.out + i), bytes);
  }
  if (i < n) {
    RowJob rest = job;
    rest.v3 += i;
    rest.v5 += i;
    rest.centre += i;
    rest.out += i;
    rest.bytes = static_cast<std::size_t>(n - i);
    avx2::row<K>(rest);
  }
}

}  // namespace

void convolve_row_avx2(Kernel k, const RowJob& job) {
  if (k == Kernel::Blur)
    row_avx2<Kernel::Blur>(job);
  else
    row_avx2<Kernel::Sharpen>(job);
}

}  // namespace tavrelo
