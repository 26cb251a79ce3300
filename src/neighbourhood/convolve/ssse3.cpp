// The convolution kernels for SSSE3: byte shuffles pack and unpack pixels of
// 4 bytes; the rows and their sums are SSE2's.
#include <tmmintrin.h>

#include "convolve.h"

namespace tavrelo {
namespace ssse3 {
namespace {

inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

// 16 pixels of 4 bytes into 48 packed bytes a round: each packed vector
// gathers from two pixel vectors.
void own::gather3(const std::uint8_t* pixels, std::uint8_t* packed, std::size_t count, int bpp) {
  std::size_t i = 0;
  if (bpp == 4) {
    const __m128i a0 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i a1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 4);
    const __m128i b1 = _mm_setr_epi8(5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9);
    const __m128i c2 = _mm_setr_epi8(10, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i c3 = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14);
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = pixels + 4 * i;
      std::uint8_t* d = packed + 3 * i;
      const __m128i p0 = load(s), p1 = load(s + 16), p2 = load(s + 32), p3 = load(s + 48);
      store(d, _mm_or_si128(_mm_shuffle_epi8(p0, a0), _mm_shuffle_epi8(p1, a1)));
      store(d + 16, _mm_or_si128(_mm_shuffle_epi8(p1, b1), _mm_shuffle_epi8(p2, b2)));
      store(d + 32, _mm_or_si128(_mm_shuffle_epi8(p2, c2), _mm_shuffle_epi8(p3, c3)));
    }
  }
  gather3_scalar(pixels + i * bpp, packed + 3 * i, count - i, bpp);
}

// 48 packed bytes into 16 pixels of 4 bytes, byte 3 zero, a round.
void own::scatter3(const std::uint8_t* packed, std::uint8_t* pixels, std::size_t count, int bpp) {
  std::size_t i = 0;
  if (bpp == 4) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (; i + 16 <= count; i += 16) {
      const std::uint8_t* s = packed + 3 * i;
      std::uint8_t* d = pixels + 4 * i;
      const __m128i a = load(s), b = load(s + 16), c = load(s + 32);
      store(d, _mm_shuffle_epi8(a, spread));
      store(d + 16, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
      store(d + 32, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
      store(d + 48, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
  }
  scatter3_scalar(packed + 3 * i, pixels + i * bpp, count - i, bpp);
}

using sse2::filter;

TAVRELO_CONVOLVE_ROW(ssse3)

}  // namespace ssse3
}  // namespace tavrelo
