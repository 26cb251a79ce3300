// The point kernels for SSE2: 16 bytes a vector, without byte shuffles.
#include <emmintrin.h>

#include <cstring>

#include "point.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../frame/simd128.h"
#include "kernels.inc"

// The 16 pixels of 48 bytes, four per register and one per 32-bit lane as
// (b0, b2) and (b1, 0) in 16-bit pairs. Without byte shuffles each 64-bit
// half loads two pixels (bytes 0..5 of eight) and moves the second up a
// byte. Reads 2 bytes past the 48.
struct Block {
  __m128i even[4], odd[4];
  explicit Block(const std::uint8_t* p) {
    const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i second = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    for (int k = 0; k < 4; ++k) {
      const __m128i t = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 12 * k)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 12 * k + 6)));
      const __m128i px = _mm_or_si128(_mm_and_si128(t, first), _mm_and_si128(_mm_slli_epi64(t, 8), second));
      even[k] = _mm_and_si128(px, _mm_set1_epi32(0x00FF00FF));
      odd[k] = _mm_srli_epi16(px, 8);
    }
  }
};

// The grey bytes of four pixels, each repeated in its 32-bit lane, packed
// three to a pixel into bytes 0..11: shifted down a byte, each 64-bit half
// starts with its two pixels' six bytes.
inline __m128i pack3(__m128i x) {
  const __m128i y = _mm_and_si128(_mm_srli_epi64(x, 8), _mm_set_epi32(0xFFFF, -1, 0xFFFF, -1));
  return _mm_or_si128(_mm_move_epi64(y), _mm_slli_si128(_mm_srli_si128(y, 8), 6));
}

// Writes grey byte i of g to bytes 3i..3i+2 of the 48 bytes at p.
inline void store_grey(std::uint8_t* p, __m128i g) {
  const __m128i lo = _mm_unpacklo_epi8(g, g), hi = _mm_unpackhi_epi8(g, g);
  const __m128i k0 = pack3(_mm_unpacklo_epi16(lo, lo)), k1 = pack3(_mm_unpackhi_epi16(lo, lo));
  const __m128i k2 = pack3(_mm_unpacklo_epi16(hi, hi)), k3 = pack3(_mm_unpackhi_epi16(hi, hi));
  V::store(p, _mm_or_si128(k0, _mm_slli_si128(k1, 12)));
  V::store(p + 16, _mm_or_si128(_mm_srli_si128(k1, 4), _mm_slli_si128(k2, 8)));
  V::store(p + 32, _mm_or_si128(_mm_srli_si128(k2, 8), _mm_slli_si128(k3, 4)));
}

inline __m128i load(const std::uint8_t* p) { return V::load(p); }
inline void store(std::uint8_t* p, __m128i v) { V::store(p, v); }

// Channel 0 of the four 3-byte pixels in bytes 0..11 of c, one per 32-bit
// lane: each 64-bit half takes two pixels and moves the second up a byte.
inline __m128i first_of_4(__m128i c) {
  const __m128i t = _mm_unpacklo_epi64(c, _mm_srli_si128(c, 6));
  return _mm_or_si128(_mm_and_si128(t, _mm_set_epi32(0, 0xFF, 0, 0xFF)),
                      _mm_and_si128(_mm_slli_epi64(t, 8), _mm_set_epi32(0xFF, 0, 0xFF, 0)));
}

}  // namespace

// Without byte shuffles: eight bytes at a time, read at once, looked up,
// put back together and stored at once. The table is copied first, so
// that the compiler knows the stores do not change it.
void own::apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  ByteTable t;
  std::memcpy(t, table, sizeof t);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) table_eight(bytes + i, t);
  apply_table_scalar(bytes + i, count - i, table);
}

void own::add_clamped(std::uint8_t* bytes, std::size_t count, int offset) {
  add_clamped_v<V>(bytes, count, offset);
}

void own::add_clamped_strided(std::uint8_t* bytes, std::size_t count, int offset, int period,
                         int width) {
  add_clamped_strided_v<V>(bytes, count, offset, period, width);
}

void own::grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted) {
  std::size_t i = 0;
  for (; i + 17 <= count; i += 16, p += 48) {
    const Block k(p);
    const __m128i g =
        weighted ? V::narrow(weighted_grey_v<V>(k.even[0], k.odd[0], k.even[1], k.odd[1]),
                             weighted_grey_v<V>(k.even[2], k.odd[2], k.even[3], k.odd[3]))
                 : V::narrow(plain_grey_v<V>(k.even[0], k.odd[0], k.even[1], k.odd[1]),
                             plain_grey_v<V>(k.even[2], k.odd[2], k.even[3], k.odd[3]));
    store_grey(p, g);
  }
  grey_pixels3_scalar(p, count - i, weighted);
}

void own::threshold_run(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper) {
  threshold_v<V>(bytes, count, t, upper);
}

void own::copy_channel0(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count, int bpp) {
  std::size_t i = 0;
  if (bpp == 2) {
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
  copy_channel0_scalar(target + i, pixels + i * bpp, count - i, bpp);
}

void own::template_pass(std::uint8_t* pixels, std::size_t count, int bpp) {
  template_pass_v<V>(pixels, count, bpp);
}

TAVRELO_POINT_ROW(sse2)

}  // namespace sse2
}  // namespace tavrelo
