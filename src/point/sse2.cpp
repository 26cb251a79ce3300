// The point kernels for SSE2: 16 bytes a vector, without byte shuffles.
#include <emmintrin.h>

#include <cstring>

#include "point.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../frame/simd128.h"
#include "kernels.inc"

// The 8 pixels of 24 bytes, four per register and one per 32-bit lane as
// (b0, b2) and (b1, 0) in 16-bit pairs. Without byte shuffles each 64-bit
// half loads two pixels (bytes 0..5 of eight) and moves the second up a
// byte. Reads 2 bytes past the 24. (Eight pixels a round: the vectors of
// sixteen would not fit the registers of 32-bit code.)
struct Block {
  __m128i even[2], odd[2];
  explicit Block(const std::uint8_t* p) {
    const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i second = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    for (int k = 0; k < 2; ++k) {
      const __m128i t = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 12 * k)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 12 * k + 6)));
      const __m128i px = _mm_or_si128(_mm_and_si128(t, first), _mm_and_si128(_mm_slli_epi64(t, 8), second));
      even[k] = _mm_and_si128(px, _mm_set1_epi32(0x00FF00FF));
      odd[k] = _mm_srli_epi16(px, 8);
    }
  }
};

// Writes the grey value in 16-bit lane k of g16 (k < 8) to bytes 3k..3k+2
// of the 24 bytes at p, with few shuffles: each lane doubled into a 32-bit
// lane and multiplied into (g, g, g, 0), each 64-bit half's two pixels moved
// back together (Block's step undone) and stored as 8 bytes at the half's
// own place; the 2 bytes past the half's 6 are zero, and the next store
// rewrites them, but after the last half, which goes out as 4 and 2 bytes.
inline void store_grey(std::uint8_t* p, __m128i g16) {
  const __m128i triple = _mm_set1_epi32(0x00010101);
  const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
  auto back = [&](__m128i x) {
    const __m128i y = _mm_mullo_epi16(x, triple);
    return _mm_or_si128(_mm_and_si128(y, first), _mm_and_si128(_mm_srli_epi64(y, 8), second));
  };
  const __m128i a = back(_mm_unpacklo_epi16(g16, g16)), b = back(_mm_unpackhi_epi16(g16, g16));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), a);
  // movhps: the upper eight bytes to any address (a double store would ask
  // for eight-byte alignment).
  _mm_storeh_pi(reinterpret_cast<__m64*>(p + 6), _mm_castsi128_ps(a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), b);
  const __m128i h = _mm_srli_si128(b, 8);
  const std::uint32_t four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(h));
  const std::uint16_t two = static_cast<std::uint16_t>(_mm_extract_epi16(h, 2));
  std::memcpy(p + 18, &four, 4);
  std::memcpy(p + 22, &two, 2);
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

// The plain grey of 16 pixels (48 bytes at p) in place, with no byte moved
// between pixels: the grey of the pixel that starts at byte j is worked out
// at byte j itself, from the 16-bit sums of bytes j, j + 1 and j + 2 (the
// vector two bytes on holds j + 2), at even and at odd j apart; the bytes
// where pixels start keep it, and byte shifts copy it to the next two.
// Reads 2 bytes past the 48.
inline void plain_grey16(std::uint8_t* p) {
  const __m128i low = _mm_set1_epi16(0x00FF), div3 = _mm_set1_epi16(static_cast<short>(kDiv3));
  const __m128i starts[3] = {_mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1),
                             _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0),
                             _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0)};
  auto grey = [&](int r) {
    const __m128i a = load(p + 16 * r), b = load(p + 16 * r + 2);
    const __m128i u = _mm_add_epi16(_mm_srli_epi16(a, 8), _mm_and_si128(b, low));
    const __m128i even = _mm_add_epi16(u, _mm_and_si128(a, low)), odd = _mm_add_epi16(u, _mm_srli_epi16(b, 8));
    const __m128i ge = _mm_srli_epi16(_mm_mulhi_epu16(even, div3), 1);
    const __m128i go = _mm_srli_epi16(_mm_mulhi_epu16(odd, div3), 1);
    return _mm_and_si128(_mm_or_si128(ge, _mm_slli_epi16(go, 8)), starts[r]);
  };
  auto spread = [](__m128i m) { return _mm_or_si128(m, _mm_or_si128(_mm_slli_si128(m, 1), _mm_slli_si128(m, 2))); };
  // Each third is stored once the loads of the next are done. The pixel at
  // byte 15 reaches bytes 16 and 17, the one at byte 30 byte 32.
  const __m128i m0 = grey(0), m1 = grey(1);
  store(p, spread(m0));
  const __m128i m2 = grey(2);
  store(p + 16, _mm_or_si128(spread(m1), _mm_or_si128(_mm_srli_si128(m0, 14), _mm_srli_si128(m0, 15))));
  store(p + 32, _mm_or_si128(spread(m2), _mm_srli_si128(m1, 14)));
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
  if (weighted) {
    for (; i + 9 <= count; i += 8, p += 24) {
      const Block k(p);
      store_grey(p, weighted_grey_v<V>(k.even[0], k.odd[0], k.even[1], k.odd[1]));
    }
  } else {
    for (; i + 17 <= count; i += 16, p += 48) plain_grey16(p);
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
