// The median kernels for AVX2: the networks with 32 bytes a vector; the
// column histograms with 16 counts of 8 bits in one 128-bit vector, of 16
// bits in one 256-bit vector, of 32 bits in two. Compiled twice, the
// networks with TAVRELO_MEDIAN_NETWORKS and the column histograms without
// (CMakeLists.txt).
#include <immintrin.h>

#include <cstring>
#include <array>

#include "median.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../../frame/simd256.h"
}  // namespace

#if defined(TAVRELO_MEDIAN_NETWORKS)

#include "rows.inc"

TAVRELO_MEDIAN_ROW(avx2)

#else

#include "counts.inc"

namespace {

inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Bit i of the mask: count i >= rank (unsigned).
inline unsigned reached8(__m128i x, __m128i r) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, r), x)));
}
inline unsigned reached8(__m256i x, __m256i r) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(x, r), x)));
}
// Bits 2i and 2i + 1: count i >= rank.
inline unsigned reached16(__m256i x, __m256i r) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(x, r), x)));
}
inline unsigned reached32(__m256i x, __m256i r) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(x, r), x))));
}

inline __m256i widen8(const std::uint8_t* p) { return _mm256_cvtepu8_epi16(load16(p)); }
inline __m256i widen16(const std::uint16_t* p) { return _mm256_cvtepu16_epi32(load16(p)); }

template <class ColT, class KerT>
struct Ops;

// Windows up to 15 x 15: 8-bit counts throughout, four hot segments.
template <>
struct Ops<std::uint8_t, std::uint8_t> : Columns8 {
  using Vec = __m128i;
  static Vec get(const std::uint8_t* p) { return load16(p); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm_sub_epi8(_mm_add_epi8(acc, load16(in)), load16(out));
  }
  static unsigned search(Vec x, std::uint8_t rank) {
    return lowest(reached8(x, _mm_set1_epi8(static_cast<char>(rank))) | 0x8000u);
  }
  static constexpr unsigned kHot = 4;
  struct Hot {
    __m256i a, b;
  };
  static Hot get_hot(const std::uint8_t* p) { return {V::load(p), V::load(p + 32)}; }
  static void put_hot(std::uint8_t* p, Hot h) {
    V::store(p, h.a);
    V::store(p + 32, h.b);
  }
  static Hot slid_hot(Hot h, const std::uint8_t* in, const std::uint8_t* out) {
    return {_mm256_sub_epi8(_mm256_add_epi8(h.a, V::load(in)), V::load(out)),
            _mm256_sub_epi8(_mm256_add_epi8(h.b, V::load(in + 32)), V::load(out + 32))};
  }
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
  using Vec = __m256i;
  static Vec get(const std::uint16_t* p) { return V::load(p); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm256_sub_epi16(_mm256_add_epi16(acc, widen8(in)), widen8(out));
  }
  static unsigned search(Vec x, std::uint16_t rank) {
    return lowest(reached16(x, _mm256_set1_epi16(static_cast<short>(rank))) | 0x40000000u) / 2;
  }
  static constexpr unsigned kHot = 2;
  struct Hot {
    __m256i a, b;
  };
  static Hot get_hot(const std::uint16_t* p) { return {V::load(p), V::load(p + 16)}; }
  static void put_hot(std::uint16_t* p, Hot h) {
    V::store(p, h.a);
    V::store(p + 16, h.b);
  }
  static Hot slid_hot(Hot h, const std::uint8_t* in, const std::uint8_t* out) {
    return {slid(h.a, in, out), slid(h.b, in + 16, out + 16)};
  }
  static unsigned search_hot(Hot h, unsigned index, std::uint16_t left) {
    const __m256i r = _mm256_set1_epi16(static_cast<short>(left));
    const __m256i pick = _mm256_set1_epi16(static_cast<short>(0 - index));
    return lowest(reached16(_mm256_blendv_epi8(h.a, h.b, pick), r) | 0x40000000u) / 2;
  }
};

// Windows up to 65535: 16-bit counts in the columns, 32-bit in the window.
template <>
struct Ops<std::uint16_t, std::uint32_t> {
  struct Vec {
    __m256i a, b;
  };
  static Vec get(const std::uint32_t* p) { return {V::load(p), V::load(p + 8)}; }
  static Vec slid(Vec acc, const std::uint16_t* in, const std::uint16_t* out) {
    return {_mm256_sub_epi32(_mm256_add_epi32(acc.a, widen16(in)), widen16(out)),
            _mm256_sub_epi32(_mm256_add_epi32(acc.b, widen16(in + 8)), widen16(out + 8))};
  }
  static unsigned search(Vec v, std::uint32_t rank) {
    const __m256i r = _mm256_set1_epi32(static_cast<int>(rank));
    return lowest(reached32(v.a, r) | reached32(v.b, r) << 8 | 0x8000u);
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
    V::store(p, h.a.a);
    V::store(p + 8, h.a.b);
  }
  static Hot slid_hot(Hot h, const std::uint16_t* in, const std::uint16_t* out) { return {slid(h.a, in, out)}; }
  static unsigned search_hot(Hot h, unsigned, std::uint32_t left) { return search(h.a, left); }
#else
  static constexpr unsigned kHot = 2;
  struct Hot {
    Vec a, b;
  };
  static Hot get_hot(const std::uint32_t* p) { return {get(p), get(p + 16)}; }
  static void put_hot(std::uint32_t* p, Hot h) {
    V::store(p, h.a.a);
    V::store(p + 8, h.a.b);
    V::store(p + 16, h.b.a);
    V::store(p + 24, h.b.b);
  }
  static Hot slid_hot(Hot h, const std::uint16_t* in, const std::uint16_t* out) {
    return {slid(h.a, in, out), slid(h.b, in + 16, out + 16)};
  }
  static unsigned search_hot(Hot h, unsigned index, std::uint32_t left) {
    const __m256i r = _mm256_set1_epi32(static_cast<int>(left));
    const unsigned a = reached32(h.a.a, r) | reached32(h.a.b, r) << 8, b = reached32(h.b.a, r) | reached32(h.b.b, r) << 8;
    return lowest(choose(index, a, b) | 0x8000u);
  }
#endif
  static void move(std::uint16_t* column, unsigned a, unsigned b) {
    std::uint16_t* coarse = column + 256;
    V::store(coarse, _mm256_sub_epi16(_mm256_add_epi16(V::load(coarse), V::load(up16.v[b >> 4])), V::load(up16.v[a >> 4])));
    std::uint16_t* fa = column + (a & ~15u);
    V::store(fa, _mm256_sub_epi16(V::load(fa), V::load(up16.v[a & 15])));
    std::uint16_t* fb = column + (b & ~15u);
    V::store(fb, _mm256_add_epi16(V::load(fb), V::load(up16.v[b & 15])));
  }
};

// Three channels' counts in registers take 9 of the 16 vector registers
// of 64-bit mode. 32-bit mode has 8, but unrolled, the counts it cannot
// hold lie in fixed slots of the frame, which measures faster than
// counts indexed by channel.
constexpr int kUnrolledChannels = 3;

}  // namespace

#include "columns.inc"

void own::histogram(const HistogramJob& job) { histogram_with<Ops>(job); }

#endif

}  // namespace avx2
}  // namespace tavrelo
