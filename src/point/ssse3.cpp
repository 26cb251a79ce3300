// The point kernels for SSSE3: the byte shuffles take the table lookups,
// the grey of 3-byte pixels and the copy of their channel 0; the others are
// SSE2's.
#include <tmmintrin.h>

#include <cstring>

#include "point.h"

namespace tavrelo {
namespace ssse3 {
namespace {
#include "../frame/simd128.h"
#include "kernels.inc"

// The four 3-byte pixels in bytes 0..11 of c, one per 32-bit lane as
// (b0, b2) and (b1, 0) in 16-bit pairs.
inline void split4(__m128i c, __m128i& even, __m128i& odd) {
  even = _mm_shuffle_epi8(c, _mm_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1));
  odd = _mm_shuffle_epi8(c, _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
}

// 16 pixels (48 bytes) a round, their grey values made in two halves of
// eight pixels: 32-bit code has 8 vector registers, too few for the four
// pairs of split pixels at once.
template <bool kWeighted>
void grey16(std::uint8_t* p, std::size_t count) {
  const __m128i out0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i out1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i out2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  auto grey8 = [](__m128i first, __m128i second) {
    __m128i ea, oa, eb, ob;
    split4(first, ea, oa);
    split4(second, eb, ob);
    return kWeighted ? weighted_grey_v<V>(ea, oa, eb, ob) : plain_grey_v<V>(ea, oa, eb, ob);
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16, p += 48) {
    const __m128i a = V::load(p), b = V::load(p + 16), c = V::load(p + 32);
    const __m128i lo = grey8(a, _mm_alignr_epi8(b, a, 12));
    const __m128i hi = grey8(_mm_alignr_epi8(c, b, 8), _mm_srli_si128(c, 4));
    const __m128i g = V::narrow(lo, hi);
    V::store(p, _mm_shuffle_epi8(g, out0));
    V::store(p + 16, _mm_shuffle_epi8(g, out1));
    V::store(p + 32, _mm_shuffle_epi8(g, out2));
  }
  grey_pixels3_scalar(p, count - i, kWeighted);
}

}  // namespace

void own::apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  apply_table_sliced<V>(bytes, count, table);
}

void own::grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted) {
  if (weighted)
    grey16<true>(p, count);
  else
    grey16<false>(p, count);
}

// 16 channel-0 bytes from 48 pixel bytes: each 16-byte load gives the bytes
// at 0, 3, 6, ... of its own share. Other depths gain nothing from shuffles.
void own::copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp) {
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

using sse2::add_clamped;
using sse2::add_clamped_strided;
using sse2::threshold_run;
using sse2::template_pass;

TAVRELO_POINT_ROW(ssse3)

}  // namespace ssse3
}  // namespace tavrelo
