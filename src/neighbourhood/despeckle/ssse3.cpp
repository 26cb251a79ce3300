// The despeckle kernels for SSSE3: the scan of unchanged blocks is SSE2's;
// the four-neighbour pass has its own form, which loads each neighbour's
// sixteen bytes once and widens both halves, takes the absolute difference
// in one instruction and chooses the result bytes after narrowing.
#include <tmmintrin.h>

#include "despeckle.h"

namespace tavrelo {
namespace ssse3 {
namespace {

inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The sums of the four neighbours of sixteen bytes, in two halves.
struct Sums {
  __m128i lo, hi;
};
inline Sums sums(__m128i l, __m128i r, __m128i u, __m128i d) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(l, z), _mm_unpacklo_epi8(r, z)),
                                   _mm_add_epi16(_mm_unpacklo_epi8(u, z), _mm_unpacklo_epi8(d, z)));
  const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(l, z), _mm_unpackhi_epi8(r, z)),
                                   _mm_add_epi16(_mm_unpackhi_epi8(u, z), _mm_unpackhi_epi8(d, z)));
  return {lo, hi};
}

// Where |c - s| > T (s at most 1020, so every difference fits 16 bits):
// all ones.
inline __m128i far(__m128i c, __m128i s, __m128i tol) {
  return _mm_cmpgt_epi16(_mm_abs_epi16(_mm_sub_epi16(c, s)), tol);
}

template <int b>
std::ptrdiff_t crude16(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin, std::ptrdiff_t stride,
                       int tolerance, std::ptrdiff_t from, std::ptrdiff_t to) {
  const __m128i tol = _mm_set1_epi16(static_cast<short>(tolerance)), z = _mm_setzero_si128();
  std::ptrdiff_t i = from;
  for (; i + 16 <= to; i += 16) {
    const std::uint8_t* e = saved + (i - origin);  // byte i on entry
    const __m128i c = load(p + i);
    const Sums s = sums(load(e - b), load(e + b), load(e - stride), load(p + i + stride));
    // s / 4 is at most 255: the narrowing is exact.
    const __m128i quarter = _mm_packus_epi16(_mm_srli_epi16(s.lo, 2), _mm_srli_epi16(s.hi, 2));
    const __m128i change = _mm_packs_epi16(far(_mm_unpacklo_epi8(c, z), s.lo, tol),
                                           far(_mm_unpackhi_epi8(c, z), s.hi, tol));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                     _mm_or_si128(_mm_and_si128(change, quarter), _mm_andnot_si128(change, c)));
  }
  return i;
}

}  // namespace

std::ptrdiff_t own::crude(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin, const Band& b,
                          std::ptrdiff_t from, std::ptrdiff_t to) {
  switch (b.bpp) {
    case 1: return crude16<1>(p, saved, origin, b.stride, b.tolerance, from, to);
    case 2: return crude16<2>(p, saved, origin, b.stride, b.tolerance, from, to);
    default: return crude16<3>(p, saved, origin, b.stride, b.tolerance, from, to);
  }
}

using sse2::unchanged_blocks;

TAVRELO_DESPECKLE_ROW(ssse3)

}  // namespace ssse3
}  // namespace tavrelo
