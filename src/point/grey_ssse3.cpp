/*
 * Turns runs of 3-byte pixels grey in place, 16 pixels a round. Each round loads 48 bytes, splits
 * them into four groups of four pixels, narrows the grey values into one vector and writes each
 * value three times. The scalar loop takes the remaining 0 to 15 pixels.
 */
#include <tmmintrin.h>

#include <cstring>

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {
namespace ssse3 {
namespace {
#include "../frame/simd128.h"
#include "point_vector.inc"

// The four 3-byte pixels in bytes 0..11 of c, one per 32-bit lane as
// (b0, b2) and (b1, 0) in 16-bit pairs.
inline void split4(__m128i c, __m128i& even, __m128i& odd) {
  even = _mm_shuffle_epi8(c, _mm_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1));
  odd = _mm_shuffle_epi8(c, _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
}

}  // namespace

void grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted) {
  const __m128i out0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i out1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i out2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  std::size_t i = 0;
  // The three loads cover exactly the 48 bytes of the round, so no spare pixel is needed after it.
  // All are done before the first store, since the result overwrites the source.
  for (; i + 16 <= count; i += 16, p += 48) {
    const __m128i a = V::load(p), b = V::load(p + 16), c = V::load(p + 32);
    __m128i e[4], o[4];
    split4(a, e[0], o[0]);
    // Bytes 12..27 of the round: pixel 5 straddles a and b, and the shift brings pixels 4..7 down
    // to bytes 0..11, where split4 expects them.
    split4(_mm_alignr_epi8(b, a, 12), e[1], o[1]);
    split4(_mm_alignr_epi8(c, b, 8), e[2], o[2]);
    split4(_mm_srli_si128(c, 4), e[3], o[3]);
    const __m128i g = weighted ? V::narrow(weighted_grey_v<V>(e[0], o[0], e[1], o[1]),
                                           weighted_grey_v<V>(e[2], o[2], e[3], o[3]))
                               : V::narrow(plain_grey_v<V>(e[0], o[0], e[1], o[1]),
                                           plain_grey_v<V>(e[2], o[2], e[3], o[3]));
    V::store(p, _mm_shuffle_epi8(g, out0));
    V::store(p + 16, _mm_shuffle_epi8(g, out1));
    V::store(p + 32, _mm_shuffle_epi8(g, out2));
  }
  grey_pixels3_scalar(p, count - i, weighted);
}

}  // namespace ssse3
}  // namespace tavrelo
