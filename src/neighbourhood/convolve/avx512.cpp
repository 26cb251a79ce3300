// The convolution kernels for AVX-512 (F, BW, VL): 64 bytes a vector. A
// chunk's vertical sums stay in registers: each 32-lane block of them is
// made once, from the five rows, and the horizontal neighbours come from it
// and the next block by word permutes, where the form of the lower levels
// stores the sums and loads them back at five offsets (each load across two
// cache lines). 64-bit code keeps three blocks and stores 64 bytes a step;
// 32-bit code, with 8 vector registers, keeps two and stores 32.
#include <immintrin.h>

#include "convolve.h"

namespace tavrelo {
namespace avx512 {
namespace {
#include "../../frame/simd512.h"
}  // namespace
#include "kernels.inc"

namespace {

inline __m512i widened(const std::uint8_t* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Lanes d..d+31 of the 64 lanes of a then b.
template <int d>
inline __m512i from(__m512i a, __m512i b) {
  if (d == 0) return a;
  const __m512i idx = _mm512_add_epi16(
      _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                       10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
      _mm512_set1_epi16(d));
  return _mm512_permutex2var_epi16(a, idx, b);
}

// The kernel's inner sums and the 5-row sums of a 32-lane block (convolve.h).
template <Kernel K>
struct Block {
  __m512i inner, v5;
  Block(const std::uint8_t* const r[5], std::size_t q) {
    const __m512i v3 = _mm512_add_epi16(_mm512_add_epi16(widened(r[1] + q), widened(r[2] + q)), widened(r[3] + q));
    const __m512i outer = _mm512_add_epi16(widened(r[0] + q), widened(r[4] + q));
    v5 = _mm512_add_epi16(v3, outer);
    inner = K == Kernel::Blur ? _mm512_add_epi16(v5, v3) : _mm512_sub_epi16(_mm512_add_epi16(v3, v3), outer);
  }
};

// 32 output lanes from the block at their own offset in the rows (which
// start 2b bytes before the chunk) and the next one, the centres at c.
template <Kernel K, int b>
inline __m512i lanes(const Block<K>& x, const Block<K>& y, const std::uint8_t* c) {
  const __m512i ring = _mm512_add_epi16(_mm512_add_epi16(from<b>(x.inner, y.inner), from<2 * b>(x.inner, y.inner)),
                                        from<3 * b>(x.inner, y.inner));
  const __m512i outer = _mm512_add_epi16(x.v5, from<4 * b>(x.v5, y.v5));
  const __m512i centre = widened(c);
  const __m512i c14 = _mm512_sub_epi16(_mm512_slli_epi16(centre, 4), _mm512_slli_epi16(centre, 1));
  if (K == Kernel::Blur) {
    const __m512i s = _mm512_add_epi16(_mm512_add_epi16(ring, outer), c14);
    return _mm512_mulhi_epu16(_mm512_srli_epi16(_mm512_add_epi16(s, _mm512_set1_epi16(23)), 4),
                              _mm512_set1_epi16(21846));
  }
  const __m512i s = _mm512_add_epi16(_mm512_sub_epi16(ring, outer), c14);
  const __m512i odd = _mm512_and_si512(_mm512_srai_epi16(s, 4), _mm512_set1_epi16(1));
  return _mm512_srai_epi16(_mm512_add_epi16(_mm512_add_epi16(s, _mm512_set1_epi16(7)), odd), 4);
}

// 32 output bytes from the block at their own offset and the next one,
// narrowed with the clamp of the sharpen (exact for the blur).
template <Kernel K, int b>
inline __m256i lanes32(const Block<K>& x, const Block<K>& y, const std::uint8_t* c) {
  const __m512i v = lanes<K, b>(x, y, c);
  return K == Kernel::Blur ? _mm512_cvtepi16_epi8(v) : _mm512_cvtusepi16_epi8(_mm512_max_epi16(v, _mm512_setzero_si512()));
}

// Output steps of S bytes from the first S-aligned one on (a store across
// two cache lines costs two), each block made once; one step before them
// and one ending at the chunk's end, which may overlap the others. S = 64
// keeps three blocks, the one a step starts at, the next and the one after
// that, which the following step starts at; S = 32 (32-bit code, with its
// 8 vector registers) two.
template <Kernel K, int b, int S>
void fused(const Chunk& ch) {
  const std::uint8_t* const* r = ch.rows;
  const std::uint8_t* c = r[2] + 2 * b;
  std::uint8_t* const out = ch.out;
  const std::size_t n = ch.bytes;
  // The step at j from the block there; returns the block S bytes on.
  auto step = [&](std::size_t j, const Block<K>& x) {
    if constexpr (S == 32) {
      const Block<K> y(r, j + 32);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), lanes32<K, b>(x, y, c + j));
      return y;
    }
    const Block<K> y(r, j + 32), z(r, j + 64);
    _mm512_storeu_si512(out + j, V::narrow(lanes<K, b>(x, y, c + j), lanes<K, b>(y, z, c + j + 32)));
    return z;
  };
  step(0, Block<K>(r, 0));
  std::size_t j = S - (reinterpret_cast<std::uintptr_t>(out) & (S - 1));
  if (j == S || j + S > n) j = S;
  if (j + S <= n) {
    Block<K> x(r, j);
    for (; j + S <= n; j += S) x = step(j, x);
  }
  if (j < n) step(n - S, Block<K>(r, n - S));
}

template <Kernel K>
void fused(const Chunk& c) {
  constexpr int S = sizeof(void*) == 8 ? 64 : 32;
  if (c.bytes < 64)
    filter_v<V, K>(c);
  else if (c.bpp == 1)
    fused<K, 1, S>(c);
  else if (c.bpp == 2)
    fused<K, 2, S>(c);
  else
    fused<K, 3, S>(c);
}

}  // namespace

void own::filter(Kernel k, const Chunk& c) {
  if (k == Kernel::Blur)
    fused<Kernel::Blur>(c);
  else
    fused<Kernel::Sharpen>(c);
}

using ssse3::gather3;
using ssse3::scatter3;

TAVRELO_CONVOLVE_ROW(avx512)

}  // namespace avx512
}  // namespace tavrelo
