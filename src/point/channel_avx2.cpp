#include <immintrin.h>

#include <cstring>

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
#include "point_vector.inc"
}  // namespace

// Four bytes per pixel, 16 pixels a round; the 16-byte shuffles of the
// earlier level do the other depths as well as wider ones would.
void copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp) {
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

void template_pass(std::uint8_t* pixels, std::size_t count, int bpp) {
  template_pass_v<V>(pixels, count, bpp);
}

}  // namespace avx2
}  // namespace tavrelo
