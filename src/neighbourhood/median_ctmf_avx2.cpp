// The median from column histograms for AVX2: 16 counts of 8 bits in one
// 128-bit vector, of 16 bits in one 256-bit vector, of 32 bits in two.
#include <immintrin.h>

#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace avx2 {
namespace {

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// __builtin_ctz is undefined for 0, so each search below sets a bit for entry 15 in the mask
// before it calls this.
inline unsigned lowest(unsigned mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }
// b if pick_b, else a, without a branch (the choice follows the data).
inline unsigned choose(bool pick_b, unsigned a, unsigned b) { return a ^ ((a ^ b) & (0u - pick_b)); }

// Bit i of the mask: count i >= rank (unsigned).
inline unsigned reached8(__m128i x, __m128i r) {
  // AVX2 has no unsigned byte compare for "at least", but max(x, r) equals x exactly where x >= r.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, r), x)));
}
inline unsigned reached8(__m256i x, __m256i r) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(x, r), x)));
}
// Bits 2i and 2i + 1: count i >= rank.
inline unsigned reached16(__m256i x, __m256i r) {
  // There is no movemask for 16-bit elements, so the byte one gives two equal bits per count, and
  // callers halve the position they find.
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(x, r), x)));
}
inline unsigned reached32(__m256i x, __m256i r) {
  // The float movemask takes one bit per 32-bit count, so 8 counts give 8 bits and nothing has to
  // be halved.
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(x, r), x))));
}

inline __m256i widen8(const std::uint8_t* p) { return _mm256_cvtepu8_epi16(load16(p)); }
inline __m256i widen16(const std::uint16_t* p) { return _mm256_cvtepu16_epi32(load16(p)); }

// up8[k][i] and up16[k][i] are 1 for i >= k: what a sample of k adds to
// 16 running counts.
template <class T>
struct Up {
  // With running counts, entry i holds how many samples have a nibble of i or less, so one compare
  // finds a rank. A sample of 13 adds one to entries 13, 14 and 15 only.
  alignas(32) T v[16][16];
  constexpr Up() : v() {
    for (int k = 0; k < 16; ++k)
      for (int i = k; i < 16; ++i) v[k][i] = 1;
  }
};
constexpr Up<std::uint8_t> up8;
constexpr Up<std::uint16_t> up16;

struct Columns8 {
  // Replaces sample a by sample b in one column. The 256 fine counts lie in 16 segments picked by
  // the high nibble, each running over the low nibble from zero again; the 16 coarse counts after
  // them run over the high nibble. With a = 0x23 and b = 0x25 the coarse counts stay as they are,
  // and entries 3 and 4 of the segment at 32 lose one.
  static void move(std::uint8_t* column, unsigned a, unsigned b) {
    std::uint8_t* coarse = column + 256;
    store16(coarse, _mm_sub_epi8(_mm_add_epi8(load16(coarse), load16(up8.v[b >> 4])), load16(up8.v[a >> 4])));
    std::uint8_t* fa = column + (a & ~15u);
    store16(fa, _mm_sub_epi8(load16(fa), load16(up8.v[a & 15])));
    // Load this segment only after the one of a is stored: when both samples share a high nibble,
    // fa and fb are the same address, and an earlier load would lose the subtraction.
    std::uint8_t* fb = column + (b & ~15u);
    store16(fb, _mm_add_epi8(load16(fb), load16(up8.v[b & 15])));
  }
};

// Only declared, so a pair of column and window count types without a specialization below does
// not compile when used. In each one, slide updates counts in memory, while slid returns new
// counts and leaves storing them to the caller.
template <class ColT, class KerT>
struct Ops;

// Windows up to 15 x 15: 8-bit counts throughout, four hot segments.
template <>
struct Ops<std::uint8_t, std::uint8_t> : Columns8 {
  // A 15 x 15 window holds 225 samples, so no running count passes 255.
  static void add(std::uint8_t* acc, const std::uint8_t* in) {
    store16(acc, _mm_add_epi8(load16(acc), load16(in)));
  }
  static void slide(std::uint8_t* acc, const std::uint8_t* in, const std::uint8_t* out) {
    store16(acc, _mm_sub_epi8(_mm_add_epi8(load16(acc), load16(in)), load16(out)));
  }
  using Vec = __m128i;
  static Vec get(const std::uint8_t* p) { return load16(p); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm_sub_epi8(_mm_add_epi8(acc, load16(in)), load16(out));
  }
  // Gives the first entry whose running count reaches rank: for counts 0, 2, 5, 9 and rank 5 it is
  // 2. The extra bit 15 makes the answer 15 when no count reaches it.
  static unsigned search(Vec x, std::uint8_t rank) {
    return lowest(reached8(x, _mm_set1_epi8(static_cast<char>(rank))) | 0x8000u);
  }
  // Gives the running count before entry i, which is entry i - 1, or 0 for i = 0. The zero at
  // t[15] just before the stored vector serves i = 0 without a branch; i must be 0 to 15.
  static std::uint8_t below(Vec v, unsigned i) {
    alignas(16) std::uint8_t t[32];
    t[15] = 0;
    store16(t + 16, v);
    return t[15 + i];
  }
  static constexpr unsigned kHot = 4;
  struct Hot {
    __m256i a, b;
  };
  // The hot segments are neighbours in memory: 4 segments of 16 byte counts fill these two
  // vectors.
  static Hot get_hot(const std::uint8_t* p) { return {load(p), load(p + 32)}; }
  static void put_hot(std::uint8_t* p, Hot h) {
    store(p, h.a);
    store(p + 32, h.b);
  }
  static Hot slid_hot(Hot h, const std::uint8_t* in, const std::uint8_t* out) {
    return {_mm256_sub_epi8(_mm256_add_epi8(h.a, load(in)), load(out)),
            _mm256_sub_epi8(_mm256_add_epi8(h.b, load(in + 32)), load(out + 32))};
  }
  // Index 0 to 3 names the segment: its high bit picks the vector, its low bit the 128-bit half.
  // Index 3 takes h.b and shifts its mask right by 16. For an even index the other half's bits
  // stay above bit 15, where the extra bit stops the search first.
  static unsigned search_hot(Hot h, unsigned index, std::uint8_t left) {
    const __m256i r = _mm256_set1_epi8(static_cast<char>(left));
    const unsigned mask = choose(index >> 1, reached8(h.a, r), reached8(h.b, r)) >> (16 * (index & 1));
    return lowest(mask | 0x8000u);
  }
};

// Windows up to 255 x 255: 8-bit counts in the columns, 16-bit in the
// window, two hot segments.
template <>
struct Ops<std::uint8_t, std::uint16_t> : Columns8 {
  // A window of 255 x 255 holds 65025 samples, which 16 bits still count, and a column of 255
  // samples fits 8 bits.
  static void add(std::uint16_t* acc, const std::uint8_t* in) { store(acc, _mm256_add_epi16(load(acc), widen8(in))); }
  static void slide(std::uint16_t* acc, const std::uint8_t* in, const std::uint8_t* out) {
    store(acc, _mm256_sub_epi16(_mm256_add_epi16(load(acc), widen8(in)), widen8(out)));
  }
  using Vec = __m256i;
  static Vec get(const std::uint16_t* p) { return load(p); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm256_sub_epi16(_mm256_add_epi16(acc, widen8(in)), widen8(out));
  }
  static unsigned search(Vec x, std::uint16_t rank) {
    // Entry 3 sets bits 6 and 7, so the lowest bit 6 halves to 3. Bit 30 is the fallback and
    // halves to 15. The cast to short keeps the bits of ranks above 32767, and the compare is
    // unsigned.
    return lowest(reached16(x, _mm256_set1_epi16(static_cast<short>(rank))) | 0x40000000u) / 2;
  }
  static std::uint16_t below(Vec v, unsigned i) {
    alignas(32) std::uint16_t t[32];
    t[15] = 0;
    store(t + 16, v);
    return t[15 + i];
  }
  static constexpr unsigned kHot = 2;
  struct Hot {
    __m256i a, b;
  };
  static Hot get_hot(const std::uint16_t* p) { return {load(p), load(p + 16)}; }
  static void put_hot(std::uint16_t* p, Hot h) {
    store(p, h.a);
    store(p + 16, h.b);
  }
  static Hot slid_hot(Hot h, const std::uint8_t* in, const std::uint8_t* out) {
    // Each segment has 16 counts, so the second one starts 16 elements on in the columns too.
    return {slid(h.a, in, out), slid(h.b, in + 16, out + 16)};
  }
  // Index must be 0 or 1, since choose takes it as a bool.
  static unsigned search_hot(Hot h, unsigned index, std::uint16_t left) {
    const __m256i r = _mm256_set1_epi16(static_cast<short>(left));
    return lowest(choose(index, reached16(h.a, r), reached16(h.b, r)) | 0x40000000u) / 2;
  }
};

// Windows up to 65535: 16-bit counts in the columns, 32-bit in the window.
template <>
struct Ops<std::uint16_t, std::uint32_t> {
  // The 16 window counts take two vectors of 8. A window of 65535 x 65535 holds 4294836225
  // samples, just within 32 bits.
  static void add(std::uint32_t* acc, const std::uint16_t* in) {
    store(acc, _mm256_add_epi32(load(acc), widen16(in)));
    store(acc + 8, _mm256_add_epi32(load(acc + 8), widen16(in + 8)));
  }
  static void slide(std::uint32_t* acc, const std::uint16_t* in, const std::uint16_t* out) {
    for (int k = 0; k < 16; k += 8)
      store(acc + k, _mm256_sub_epi32(_mm256_add_epi32(load(acc + k), widen16(in + k)), widen16(out + k)));
  }
  struct Vec {
    __m256i a, b;
  };
  static Vec get(const std::uint32_t* p) { return {load(p), load(p + 8)}; }
  static Vec slid(Vec acc, const std::uint16_t* in, const std::uint16_t* out) {
    return {_mm256_sub_epi32(_mm256_add_epi32(acc.a, widen16(in)), widen16(out)),
            _mm256_sub_epi32(_mm256_add_epi32(acc.b, widen16(in + 8)), widen16(out + 8))};
  }
  static unsigned search(Vec v, std::uint32_t rank) {
    const __m256i r = _mm256_set1_epi32(static_cast<int>(rank));
    // The shift binds before the or: entries 0 to 7 give bits 0 to 7, entries 8 to 15 the bits
    // above.
    return lowest(reached32(v.a, r) | reached32(v.b, r) << 8 | 0x8000u);
  }
  static std::uint32_t below(Vec v, unsigned i) {
    alignas(32) std::uint32_t t[32];
    t[15] = 0;
    // Both halves are stored side by side, so i = 8 reads entry 7 across the vectors' border.
    store(t + 16, v.a);
    store(t + 24, v.b);
    return t[15 + i];
  }
#if !defined(__x86_64__)
  // 32-bit mode: one hot segment, so that its counts and the coarse ones
  // fit the 8 vector registers.
  static constexpr unsigned kHot = 1;
  struct Hot {
    Vec a;
  };
  static Hot get_hot(const std::uint32_t* p) { return {get(p)}; }
  static void put_hot(std::uint32_t* p, Hot h) {
    store(p, h.a.a);
    store(p + 8, h.a.b);
  }
  static Hot slid_hot(Hot h, const std::uint16_t* in, const std::uint16_t* out) { return {slid(h.a, in, out)}; }
  // With a single hot segment there is nothing to choose, so the index is ignored.
  static unsigned search_hot(Hot h, unsigned, std::uint32_t left) { return search(h.a, left); }
#else
  static constexpr unsigned kHot = 2;
  struct Hot {
    Vec a, b;
  };
  static Hot get_hot(const std::uint32_t* p) { return {get(p), get(p + 16)}; }
  static void put_hot(std::uint32_t* p, Hot h) {
    store(p, h.a.a);
    store(p + 8, h.a.b);
    store(p + 16, h.b.a);
    store(p + 24, h.b.b);
  }
  static Hot slid_hot(Hot h, const std::uint16_t* in, const std::uint16_t* out) {
    return {slid(h.a, in, out), slid(h.b, in + 16, out + 16)};
  }
  static unsigned search_hot(Hot h, unsigned index, std::uint32_t left) {
    const __m256i r = _mm256_set1_epi32(static_cast<int>(left));
    // Both segments' masks are built before one is chosen, which keeps the data-dependent choice
    // free of a branch.
    const unsigned a = reached32(h.a.a, r) | reached32(h.a.b, r) << 8, b = reached32(h.b.a, r) | reached32(h.b.b, r) << 8;
    return lowest(choose(index, a, b) | 0x8000u);
  }
#endif
  // Same layout and order as Columns8::move, with offsets in 16-bit elements: the segment of a
  // must be stored before that of b is loaded, as they may be one.
  static void move(std::uint16_t* column, unsigned a, unsigned b) {
    std::uint16_t* coarse = column + 256;
    store(coarse, _mm256_sub_epi16(_mm256_add_epi16(load(coarse), load(up16.v[b >> 4])), load(up16.v[a >> 4])));
    std::uint16_t* fa = column + (a & ~15u);
    store(fa, _mm256_sub_epi16(load(fa), load(up16.v[a & 15])));
    std::uint16_t* fb = column + (b & ~15u);
    store(fb, _mm256_add_epi16(load(fb), load(up16.v[b & 15])));
  }
};

// Three channels' counts in registers take 9 of the 16 vector registers
// of 64-bit mode. 32-bit mode has 8, but unrolled, the counts it cannot
// hold lie in fixed slots of the frame, which measures faster than
// counts indexed by channel.
constexpr int kUnrolledChannels = 3;

}  // namespace

#include "median_ctmf.inc"

}  // namespace avx2
}  // namespace tavrelo
