/*
 * Copies channel 0 of each pixel into a packed target and runs the template pass, using SSE2. The
 * copy chooses a loop by depth, isolates the wanted bytes in wider lanes and packs them down to 16
 * bytes a round. The scalar routine finishes the remainder.
 */
#include <emmintrin.h>

#include <cstring>

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../frame/simd128.h"
#include "point_vector.inc"

inline __m128i load(const std::uint8_t* p) { return V::load(p); }
inline void store(std::uint8_t* p, __m128i v) { V::store(p, v); }

// Channel 0 of the four 3-byte pixels in bytes 0..11 of c, one per 32-bit
// lane: each 64-bit half takes two pixels and moves the second up a byte.
inline __m128i first_of_4(__m128i c) {
  // The halves of t start at bytes 0 and 6 of c; the later shift moves byte 3 to position 4 and
  // byte 9 to position 12.
  const __m128i t = _mm_unpacklo_epi64(c, _mm_srli_si128(c, 6));
  return _mm_or_si128(_mm_and_si128(t, _mm_set_epi32(0, 0xFF, 0, 0xFF)),
                      _mm_and_si128(_mm_slli_epi64(t, 8), _mm_set_epi32(0xFF, 0, 0xFF, 0)));
}

}  // namespace
void copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp) {
  std::size_t i = 0;
  if (bpp == 2) {
    // Without this mask the pack would saturate: bytes 10 80 (hex) form the negative word 0x8010,
    // which packs to 0 instead of 0x10.
    const __m128i low = _mm_set1_epi16(0xFF);
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 2 * i;
      store(target + i, _mm_packus_epi16(_mm_and_si128(load(s), low), _mm_and_si128(load(s + 16), low)));
    }
  } else if (bpp == 3) {
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 3 * i;
      const __m128i a = load(s), b = load(s + 16), c = load(s + 32);
      const __m128i p0 = first_of_4(a);
      // Pixels 4 to 7 occupy bytes 12 to 23, so they straddle a and b and are joined first.
      const __m128i p1 = first_of_4(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4)));
      const __m128i p2 = first_of_4(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8)));
      const __m128i p3 = first_of_4(_mm_srli_si128(c, 4));
      store(target + i, _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3)));
    }
  } else if (bpp == 4) {
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 4 * i;
      const __m128i a = _mm_packs_epi32(_mm_and_si128(load(s), low), _mm_and_si128(load(s + 16), low));
      const __m128i b = _mm_packs_epi32(_mm_and_si128(load(s + 32), low), _mm_and_si128(load(s + 48), low));
      store(target + i, _mm_packus_epi16(a, b));
    }
  }
  // For depths other than 2, 3 and 4, i is still 0 and this does the whole run.
  copy_channel0_scalar(target + i, pixels + i * bpp, count - i, bpp);
}

void template_pass(std::uint8_t* pixels, std::size_t count, int bpp) {
  template_pass_v<V>(pixels, count, bpp);
}

}  // namespace sse2
}  // namespace tavrelo
