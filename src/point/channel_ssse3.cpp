#include <tmmintrin.h>

#include "channel.h"
#include "point_kernels.h"

namespace tavrelo {
namespace ssse3 {

// 16 channel-0 bytes from 48 pixel bytes: each 16-byte load gives the bytes
// at 0, 3, 6, ... of its own share. Other depths gain nothing from shuffles.
void copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp) {
  if (bpp != 3) {
    sse2::copy_channel0(target, pixels, count, bpp);
    return;
  }
  const __m128i a = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i c = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* s = reinterpret_cast<const __m128i*>(pixels + 3 * i);
    __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(s), a);
    x = _mm_or_si128(x, _mm_shuffle_epi8(_mm_loadu_si128(s + 1), b));
    x = _mm_or_si128(x, _mm_shuffle_epi8(_mm_loadu_si128(s + 2), c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), x);
  }
  copy_channel0_scalar(target + i, pixels + 3 * i, count - i, 3);
}

}  // namespace ssse3
}  // namespace tavrelo
