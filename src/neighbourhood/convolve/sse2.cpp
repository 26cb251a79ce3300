// The convolution kernels for SSE2: 16 bytes a vector.
#include <emmintrin.h>

#include "convolve.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../../frame/simd128.h"
}  // namespace
#include "kernels.inc"

void own::filter(Kernel k, const Chunk& c) { filter_v<V>(k, c); }

namespace {

const __m128i kFirst = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);

// Bytes 0..2 of each 32-bit lane of x, packed into bytes 0..11: each 64-bit
// half moves its second pixel down a byte.
inline __m128i pack3(__m128i x) {
  const __m128i second = _mm_set_epi32(0x0000FFFF, 0xFF000000, 0x0000FFFF, 0xFF000000);
  const __m128i y = _mm_or_si128(_mm_and_si128(x, kFirst), _mm_and_si128(_mm_srli_epi64(x, 8), second));
  return _mm_or_si128(_mm_move_epi64(y), _mm_slli_si128(_mm_srli_si128(y, 8), 6));
}

// The four 3-byte pixels in bytes 0..11 of c, one per 32-bit lane with a
// zero byte 3: each 64-bit half takes two pixels and moves the second up.
inline __m128i unpack3(__m128i c) {
  const __m128i t = _mm_unpacklo_epi64(c, _mm_srli_si128(c, 6));
  const __m128i second = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
  return _mm_or_si128(_mm_and_si128(t, kFirst), _mm_and_si128(_mm_slli_epi64(t, 8), second));
}

}  // namespace

// 16 pixels of 4 bytes into 48 packed bytes a round.
void own::gather3(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp) {
  std::size_t i = 0;
  if (bpp == 4) {
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 4 * i;
      std::uint8_t* d = packed + 3 * i;
      const __m128i k0 = pack3(V::load(s)), k1 = pack3(V::load(s + 16));
      const __m128i k2 = pack3(V::load(s + 32)), k3 = pack3(V::load(s + 48));
      V::store(d, _mm_or_si128(k0, _mm_slli_si128(k1, 12)));
      V::store(d + 16, _mm_or_si128(_mm_srli_si128(k1, 4), _mm_slli_si128(k2, 8)));
      V::store(d + 32, _mm_or_si128(_mm_srli_si128(k2, 8), _mm_slli_si128(k3, 4)));
    }
  }
  gather3_scalar(pixels + i * bpp, packed + 3 * i, count - i, bpp);
}

void own::scatter3(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp) {
  std::size_t i = 0;
  if (bpp == 4) {
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = packed + 3 * i;
      std::uint8_t* d = pixels + 4 * i;
      const __m128i a = V::load(s), b = V::load(s + 16), c = V::load(s + 32);
      V::store(d, unpack3(a));
      V::store(d + 16, unpack3(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4))));
      V::store(d + 32, unpack3(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8))));
      V::store(d + 48, unpack3(_mm_srli_si128(c, 4)));
    }
  }
  scatter3_scalar(packed + 3 * i, pixels + i * bpp, count - i, bpp);
}

TAVRELO_CONVOLVE_ROW(sse2)

}  // namespace sse2
}  // namespace tavrelo
