// The point kernels for AVX-512 (F, BW, VL): 64 bytes a vector. The table
// lookups take VBMI's byte permutes where the processor has them (a
// 256-byte table in four registers, two permutes of 128 bytes each); the
// path without them is the 16-byte shuffles of the lower levels, four
// times as wide as SSSE3's.
#include <immintrin.h>

#include <cstring>

#include "../frame/dispatch.h"
#include "point.h"

namespace tavrelo {
namespace avx512 {
namespace {
#include "../frame/simd512.h"
#include "kernels.inc"

// f on the bytes p[0..count-1] in the aligned 64-byte vectors that hold
// them, in order (an unaligned vector that crosses a cache line costs two
// accesses): the first and the last under a mask of the bytes of the run,
// which neither reads nor writes any other byte.
template <class F>
__attribute__((always_inline)) inline void each_vector(std::uint8_t* p, std::size_t count, F&& f) {
  if (count == 0) return;
  const std::size_t lead = reinterpret_cast<std::uintptr_t>(p) & 63;
  auto* a = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) - lead);
  const std::size_t span = lead + count;  // bytes from a to the end of the run
  const __mmask64 last = ~0ull >> ((64 - span % 64) % 64);
  __mmask64 first = ~0ull << lead;
  if (span <= 64) {
    first &= last;
    _mm512_mask_storeu_epi8(a, first, f(_mm512_maskz_loadu_epi8(first, a)));
    return;
  }
  _mm512_mask_storeu_epi8(a, first, f(_mm512_maskz_loadu_epi8(first, a)));
  const std::size_t end = (span - 1) / 64 * 64;  // the last vector
  std::size_t i = 64;
  for (; i + 128 <= end; i += 128) {
    const __m512i x = _mm512_load_si512(a + i), y = _mm512_load_si512(a + i + 64);
    _mm512_store_si512(a + i, f(x));
    _mm512_store_si512(a + i + 64, f(y));
  }
  if (i < end) _mm512_store_si512(a + i, f(_mm512_load_si512(a + i)));
  _mm512_mask_storeu_epi8(a + end, last, f(_mm512_maskz_loadu_epi8(last, a + end)));
}

// The table in four vectors: bit 7 of each byte picks the upper half, its
// other bits the byte of that half.
struct VbmiLookup {
  __m512i t[4];
  explicit VbmiLookup(const ByteTable& table) {
    for (int k = 0; k < 4; ++k) t[k] = _mm512_loadu_si512(table + 64 * k);
  }
  __attribute__((target("avx512vbmi"))) __m512i operator()(__m512i x) const {
    const __m512i low = _mm512_permutex2var_epi8(t[0], x, t[1]);
    const __m512i high = _mm512_permutex2var_epi8(t[2], x, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
  }
};

__attribute__((target("avx512vbmi"))) void apply_table_vbmi(std::uint8_t* bytes, std::size_t count,
                                                            const ByteTable& table) {
  each_vector(bytes, count, VbmiLookup(table));
}

// Without VBMI: the sixteen 16-byte slices of shuffle_slices.
void apply_table_shuffles(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  std::uint8_t slices[16][16];
  shuffle_slices(table, slices);
  __m512i s[16];
  for (int i = 0; i < 16; ++i) s[i] = V::broadcast16(slices[i]);
  each_vector(bytes, count, [&s](__m512i x) { return sliced_lookup<V>(x, s); });
}

// Sixteen 3-byte pixels, four in each 16-byte lane, one per 32-bit lane as
// (b0, b2) and (b1, 0) in 16-bit pairs. Reads 48 bytes, as a 32-byte and a
// 16-byte load (a 64-bit mask would go through memory in 32-bit code);
// 32-bit lane 12, which the last lane's filler takes, is zero.
inline void split16(const std::uint8_t* p, __m512i& even, __m512i& odd) {
  const __m512i bytes = _mm512_inserti32x4(_mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 2);
  const __m512i v = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12), bytes);
  even = _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11, -1)));
  odd = _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1)));
}

// The bytes of each grey value's three copies in the output vectors of
// grey_pixels3, lane by lane.
alignas(64) constexpr std::uint8_t kSpreadA[64] = {
    0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6,
    2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5};
alignas(64) constexpr std::uint8_t kSpreadB[64] = {
    1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7};

}  // namespace

void own::apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  if (has_vbmi())
    apply_table_vbmi(bytes, count, table);
  else
    apply_table_shuffles(bytes, count, table);
}

void own::add_clamped(std::uint8_t* bytes, std::size_t count, int offset) {
  const __m512i k = _mm512_set1_epi8(static_cast<char>(offset >= 0 ? offset : -offset));
  if (offset >= 0)
    each_vector(bytes, count, [k](__m512i x) { return _mm512_adds_epu8(x, k); });
  else
    each_vector(bytes, count, [k](__m512i x) { return _mm512_subs_epu8(x, k); });
}

// The added bytes' pattern as the aligned vectors meet it: from the phase
// of the first vector's start on, moving on by 64 % period a vector.
void own::add_clamped_strided(std::uint8_t* bytes, std::size_t count, int offset, int period,
                              int width) {
  if (period > kMaxPeriod) {
    add_clamped_strided_scalar(bytes, count, offset, period, width);
    return;
  }
  std::uint8_t pattern[kMaxPeriod + 64];
  const auto magnitude = static_cast<std::uint8_t>(offset >= 0 ? offset : -offset);
  for (int j = 0, ph = 0; j < period + 64; ++j, ph = ph + 1 == period ? 0 : ph + 1)
    pattern[j] = ph < width ? magnitude : 0;
  const int lead = static_cast<int>(reinterpret_cast<std::uintptr_t>(bytes) & 63);
  const int advance = 64 % period;
  int phase = (period - lead % period) % period;
  auto next = [&]() {
    const __m512i k = _mm512_loadu_si512(pattern + phase);
    phase += advance;
    if (phase >= period) phase -= period;
    return k;
  };
  if (offset >= 0)
    each_vector(bytes, count, [&](__m512i x) { return _mm512_adds_epu8(x, next()); });
  else
    each_vector(bytes, count, [&](__m512i x) { return _mm512_subs_epu8(x, next()); });
}

void own::grey_pixels3(std::uint8_t* p, std::size_t count, bool weighted) {
  // 32 pixels (96 bytes) a round. The grey values come in the lane order of
  // the packs: in 16-byte lane k, pixels 4k..4k+3 and 16+4k..16+4k+3. Each
  // output vector takes, in each lane, the four 32-bit groups that hold its
  // pixels (one permute) and spreads them three bytes a pixel (one shuffle).
  const __m512i from_a = _mm512_setr_epi32(0, 4, 8, 12, 4, 8, 12, 1, 8, 12, 1, 5, 1, 5, 9, 13);
  const __m512i spread_a = _mm512_loadu_si512(kSpreadA);
  const __m512i from_b = _mm512_setr_epi32(5, 9, 13, 0, 9, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m512i spread_b = _mm512_loadu_si512(kSpreadB);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32, p += 96) {
    __m512i ea, oa, eb, ob;
    split16(p, ea, oa);
    split16(p + 48, eb, ob);
    const __m512i g16 = weighted ? weighted_grey_v<V>(ea, oa, eb, ob) : plain_grey_v<V>(ea, oa, eb, ob);
    const __m512i g = _mm512_packus_epi16(g16, _mm512_setzero_si512());
    _mm512_storeu_si512(p, _mm512_shuffle_epi8(_mm512_permutexvar_epi32(from_a, g), spread_a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64),
                        _mm512_castsi512_si256(_mm512_shuffle_epi8(_mm512_permutexvar_epi32(from_b, g), spread_b)));
  }
  grey_pixels3_scalar(p, count - i, weighted);
}

void own::threshold_run(std::uint8_t* bytes, std::size_t count, std::uint8_t t, bool upper) {
  const __m512i k = _mm512_set1_epi8(static_cast<char>(t));
  if (upper)
    each_vector(bytes, count, [k](__m512i x) { return _mm512_movm_epi8(_mm512_cmpgt_epu8_mask(x, k)); });
  else
    each_vector(bytes, count, [k](__m512i x) { return _mm512_movm_epi8(_mm512_cmplt_epu8_mask(x, k)); });
}

// Bit j set where first <= (phase + j) % period <= last.
std::uint64_t phase_bits(int phase, int period, int first, int last) {
  std::uint64_t bits = 0;
  for (int j0 = (period - phase) % period - period; j0 < 64; j0 += period)  // (phase + j0) % period == 0
    for (int r = first; r <= last && r < period; ++r)
      if (j0 + r >= 0 && j0 + r < 64) bits |= std::uint64_t{1} << (j0 + r);
  return bits;
}

// Channel 1 halved and channels from 3 on cleared under byte masks, which
// repeat every `cycle` aligned vectors (every depth whose cycle is at most
// 8 vectors: 2 to 8, 10, 12, 14, 16 and more).
void own::template_pass(std::uint8_t* pixels, std::size_t count, int bpp) {
  int aligned = 64;  // the largest power of two that divides bpp, up to 64
  while (bpp % aligned != 0) aligned /= 2;
  const int cycle = bpp / aligned;
  if (cycle > 8) {
    template_pass_scalar(pixels, count, bpp);
    return;
  }
  // Vector k starts 64 k - lead bytes from the first pixel.
  const int lead = static_cast<int>(reinterpret_cast<std::uintptr_t>(pixels) & 63);
  __mmask64 half[8], keep[8];
  for (int k = 0; k < cycle; ++k) {
    const int phase = ((64 * k - lead) % bpp + bpp) % bpp;
    half[k] = phase_bits(phase, bpp, 1, 1);
    keep[k] = phase_bits(phase, bpp, 0, 2);
  }
  const __m512i low7 = _mm512_set1_epi8(0x7F);
  int k = 0;
  each_vector(pixels, count * static_cast<std::size_t>(bpp), [&](__m512i x) {
    const __m512i h = _mm512_and_si512(_mm512_srli_epi16(x, 1), low7);
    const __m512i r = _mm512_maskz_mov_epi8(keep[k], _mm512_mask_mov_epi8(x, half[k], h));
    k = k + 1 == cycle ? 0 : k + 1;
    return r;
  });
}

using avx2::copy_channel0;

TAVRELO_POINT_ROW(avx512)

}  // namespace avx512
}  // namespace tavrelo
