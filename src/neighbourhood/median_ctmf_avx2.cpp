// The median from column histograms for AVX2: 16 counts of 8 or 16 bits in
// one vector, of 32 bits in two.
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

// up8[k][i] and up16[k][i] are 1 for i >= k: what a sample of k adds to
// 16 running counts.
template <class T>
struct Up {
  alignas(32) T v[16][16];
  constexpr Up() : v() {
    for (int k = 0; k < 16; ++k)
      for (int i = k; i < 16; ++i) v[k][i] = 1;
  }
};
constexpr Up<std::uint8_t> up8;
constexpr Up<std::uint16_t> up16;

template <class ColT, class KerT>
struct Ops;

template <>
struct Ops<std::uint8_t, std::uint16_t> {
  static void add(std::uint16_t* acc, const std::uint8_t* in) {
    store(acc, _mm256_add_epi16(load(acc), _mm256_cvtepu8_epi16(load16(in))));
  }
  static void slide(std::uint16_t* acc, const std::uint8_t* in, const std::uint8_t* out) {
    store(acc, _mm256_sub_epi16(_mm256_add_epi16(load(acc), _mm256_cvtepu8_epi16(load16(in))),
                                _mm256_cvtepu8_epi16(load16(out))));
  }
  using Vec = __m256i;
  static Vec get(const std::uint16_t* p) { return load(p); }
  static void put(std::uint16_t* p, Vec v) { store(p, v); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm256_sub_epi16(_mm256_add_epi16(acc, _mm256_cvtepu8_epi16(load16(in))), _mm256_cvtepu8_epi16(load16(out)));
  }
  static unsigned search(Vec x, std::uint16_t rank) {
    const __m256i r = _mm256_set1_epi16(static_cast<short>(rank));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(x, r), x)));
    return static_cast<unsigned>(__builtin_ctz(mask | 0x40000000u)) / 2;
  }
  static std::uint16_t at(Vec v, unsigned i) {
    alignas(32) std::uint16_t t[16];
    store(t, v);
    return t[i];
  }
  static Vec pick(bool first, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, _mm256_set1_epi8(static_cast<char>(-first))); }
  static void move(std::uint8_t* column, unsigned a, unsigned b) {
    std::uint8_t* coarse = column + 256;
    store16(coarse, _mm_sub_epi8(_mm_add_epi8(load16(coarse), load16(up8.v[b >> 4])), load16(up8.v[a >> 4])));
    std::uint8_t* fa = column + (a & ~15u);
    store16(fa, _mm_sub_epi8(load16(fa), load16(up8.v[a & 15])));
    std::uint8_t* fb = column + (b & ~15u);
    store16(fb, _mm_add_epi8(load16(fb), load16(up8.v[b & 15])));
  }
};

template <>
struct Ops<std::uint16_t, std::uint32_t> {
  static void add(std::uint32_t* acc, const std::uint16_t* in) {
    store(acc, _mm256_add_epi32(load(acc), _mm256_cvtepu16_epi32(load16(in))));
    store(acc + 8, _mm256_add_epi32(load(acc + 8), _mm256_cvtepu16_epi32(load16(in + 8))));
  }
  static void slide(std::uint32_t* acc, const std::uint16_t* in, const std::uint16_t* out) {
    for (int k = 0; k < 16; k += 8)
      store(acc + k, _mm256_sub_epi32(_mm256_add_epi32(load(acc + k), _mm256_cvtepu16_epi32(load16(in + k))),
                                      _mm256_cvtepu16_epi32(load16(out + k))));
  }
  struct Vec {
    __m256i a, b;
  };
  static Vec get(const std::uint32_t* p) { return {load(p), load(p + 8)}; }
  static void put(std::uint32_t* p, Vec v) {
    store(p, v.a);
    store(p + 8, v.b);
  }
  static Vec slid(Vec acc, const std::uint16_t* in, const std::uint16_t* out) {
    return {_mm256_sub_epi32(_mm256_add_epi32(acc.a, _mm256_cvtepu16_epi32(load16(in))), _mm256_cvtepu16_epi32(load16(out))),
            _mm256_sub_epi32(_mm256_add_epi32(acc.b, _mm256_cvtepu16_epi32(load16(in + 8))),
                             _mm256_cvtepu16_epi32(load16(out + 8)))};
  }
  static std::uint32_t at(Vec v, unsigned i) {
    alignas(32) std::uint32_t t[16];
    put(t, v);
    return t[i];
  }
  static Vec pick(bool first, Vec x, Vec y) {
    const __m256i m = _mm256_set1_epi8(static_cast<char>(-first));
    return {_mm256_blendv_epi8(y.a, x.a, m), _mm256_blendv_epi8(y.b, x.b, m)};
  }
  static unsigned search(Vec v, std::uint32_t rank) {
    const __m256i r = _mm256_set1_epi32(static_cast<int>(rank));
    const __m256i a = v.a, b = v.b;
    const unsigned ma = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(a, r), a))));
    const unsigned mb = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(b, r), b))));
    return static_cast<unsigned>(__builtin_ctz(ma | mb << 8 | 0x8000u));
  }
  static void move(std::uint16_t* column, unsigned a, unsigned b) {
    std::uint16_t* coarse = column + 256;
    store(coarse, _mm256_sub_epi16(_mm256_add_epi16(load(coarse), load(up16.v[b >> 4])), load(up16.v[a >> 4])));
    std::uint16_t* fa = column + (a & ~15u);
    store(fa, _mm256_sub_epi16(load(fa), load(up16.v[a & 15])));
    std::uint16_t* fb = column + (b & ~15u);
    store(fb, _mm256_add_epi16(load(fb), load(up16.v[b & 15])));
  }
};

}  // namespace

#include "median_ctmf.inc"

}  // namespace avx2
}  // namespace tavrelo
