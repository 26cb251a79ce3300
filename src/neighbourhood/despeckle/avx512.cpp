// The despeckle kernels for AVX-512 (F, BW, VL): 64 bytes a vector. The
// scan of unchanged blocks counts the far neighbours under byte masks and
// stops at the first offset that would change; the four-neighbour pass is
// the lower levels' form, four times as wide as SSE2's.
#include <immintrin.h>

#include "despeckle.h"

namespace tavrelo {
namespace avx512 {
namespace {
#include "../../frame/simd512.h"
}  // namespace
#define TAVRELO_DESPECKLE_OWN_SCAN
#include "kernels.inc"
#undef TAVRELO_DESPECKLE_OWN_SCAN

namespace {

// |n - c| > T exactly where n lies outside c - T .. c + T (both saturated),
// that is where n - (c - T), modulo 256, is above the width of that range.
// Each far neighbour adds one to its byte's count under its mask; the first
// offset whose count passes 3 is where the plain walk must take over
// (every offset before it keeps its byte, as in unchanged_blocks_v).
// The offset of the first set bit of m (not zero). 32-bit code takes the
// mask a half at a time: a 64-bit count would go through memory and a
// library call, at every offset of a noisy image that changes.
inline std::ptrdiff_t first_change(__mmask64 m) {
#if defined(__x86_64__)
  return static_cast<std::ptrdiff_t>(__builtin_ctzll(m));
#else
  const unsigned low = _cvtmask32_u32(static_cast<__mmask32>(m));
  if (low != 0) return __builtin_ctz(low);
  return 32 + __builtin_ctz(_cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(m, 32))));
#endif
}

template <int b>
std::ptrdiff_t unchanged(const std::uint8_t* p, std::ptrdiff_t stride, int tolerance, std::ptrdiff_t from,
                         std::ptrdiff_t to) {
  const __m512i t = _mm512_set1_epi8(static_cast<char>(tolerance));
  const __m512i one = _mm512_set1_epi8(1), three = _mm512_set1_epi8(3);
  const std::ptrdiff_t up = -stride, down = stride;
  std::ptrdiff_t i = from;
  for (; i + 64 <= to; i += 64) {
    const std::uint8_t* q = p + i;
    const __m512i c = _mm512_loadu_si512(q);
    const __m512i low = _mm512_subs_epu8(c, t);
    const __m512i width = _mm512_sub_epi8(_mm512_adds_epu8(c, t), low);
    __m512i count = _mm512_setzero_si512();
    auto far = [&](const std::uint8_t* n) {
      const __mmask64 m = _mm512_cmpgt_epu8_mask(_mm512_sub_epi8(_mm512_loadu_si512(n), low), width);
      count = _mm512_mask_add_epi8(count, m, count, one);
    };
    far(q - b);
    far(q + b);
    far(q + up - b);
    far(q + up);
    far(q + up + b);
    far(q + down - b);
    far(q + down);
    far(q + down + b);
    const __mmask64 changes = _mm512_cmpgt_epu8_mask(count, three);
    // Tested in the mask registers: 32-bit code would move the 64-bit mask
    // to two integer registers through memory, which stalls every block.
    if (!_kortestz_mask64_u8(changes, changes)) return i + first_change(changes);
  }
  return i;
}

}  // namespace

std::ptrdiff_t own::unchanged_blocks(const std::uint8_t* p, const Band& b, std::ptrdiff_t from,
                                     std::ptrdiff_t to) {
  switch (b.bpp) {
    case 1: return unchanged<1>(p, b.stride, b.tolerance, from, to);
    case 2: return unchanged<2>(p, b.stride, b.tolerance, from, to);
    default: return unchanged<3>(p, b.stride, b.tolerance, from, to);
  }
}

TAVRELO_DESPECKLE_ROW(avx512)

}  // namespace avx512
}  // namespace tavrelo
