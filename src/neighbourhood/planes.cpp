// The turns between rows and planes, 16 rows by 16 bytes at a time: four
// rounds of byte interleaves of vector i with vector i + 8 transpose a
// 16 x 16 block. SSE2, every build's baseline.
#include "planes.h"

#include <emmintrin.h>

namespace tavrelo {
namespace {

inline void transpose16(__m128i (&x)[16]) {
  for (int round = 0; round < 4; ++round) {
    __m128i y[16];
    for (int i = 0; i < 8; ++i) {
      y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
      y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
    }
    for (int i = 0; i < 16; ++i) x[i] = y[i];
  }
}

constexpr std::size_t kGroups = (kMostPlanes + 15) / 16;


// Rows of at most 8 bytes go 16 / w to a vector, w = 2, 4 or 8 bytes of
// each (the lane of the least w that holds the row): vector i holds rows
// i, i + 16, ... of a block of 16 x 16 / w rows, and its transpose holds
// in vector q w + k plane k at rows 16 q .. 16 q + 15. Wider rows go 16
// bytes at a time, one row a vector.
constexpr std::size_t lane_bytes(std::size_t n) { return n <= 2 ? 2 : n <= 4 ? 4 : n <= 8 ? 8 : 16; }

// Lane q of vector i: w bytes of row i + 16 q of the block (the last row
// again past the block's m rows), as an integer; a row that ends within
// the last w bytes of the image is read as far as it goes.
template <std::size_t w>
struct Lane;
template <>
struct Lane<2> {
  using T = std::uint16_t;
  static __m128i vector(const T (&l)[8]) {
    return _mm_set_epi16(static_cast<short>(l[7]), static_cast<short>(l[6]), static_cast<short>(l[5]),
                         static_cast<short>(l[4]), static_cast<short>(l[3]), static_cast<short>(l[2]),
                         static_cast<short>(l[1]), static_cast<short>(l[0]));
  }
};
template <>
struct Lane<4> {
  using T = std::uint32_t;
  static __m128i vector(const T (&l)[4]) {
    return _mm_set_epi32(static_cast<int>(l[3]), static_cast<int>(l[2]), static_cast<int>(l[1]), static_cast<int>(l[0]));
  }
};
template <>
struct Lane<8> {
  using T = std::uint64_t;
  static __m128i vector(const T (&l)[2]) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&l[0])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&l[1])));
  }
};
template <>
struct Lane<16> {
  struct T {
    __m128i v;
  };
  static __m128i vector(const T (&l)[1]) { return l[0].v; }
};

template <std::size_t w>
void rows_to_planes_w(const std::uint8_t* image, std::size_t n, std::size_t size, std::size_t row0, std::size_t count,
                      std::uint8_t* planes, std::size_t stride, std::size_t t) {
  constexpr std::size_t kLanes = 16 / w, kBlock = 16 * kLanes;
  using T = typename Lane<w>::T;
  for (std::size_t i0 = 0; i0 < count; i0 += kBlock) {
    const std::size_t m = count - i0 < kBlock ? count - i0 : kBlock;
    for (std::size_t g = 0; g < n; g += 16) {
      const bool inside = (row0 + i0 + m - 1) * n + g + w <= size;
      __m128i x[16];
      for (std::size_t i = 0; i < 16; ++i) {
        T l[kLanes];
        for (std::size_t q = 0; q < kLanes; ++q) {
          const std::size_t r = i + 16 * q < m ? i + 16 * q : m - 1;
          const std::size_t at = (row0 + i0 + r) * n + g;
          if (inside || at + w <= size) {
            std::memcpy(&l[q], image + at, w);
          } else {
            std::memset(&l[q], 0, w);
            std::memcpy(&l[q], image + at, size - at);
          }
        }
        x[i] = Lane<w>::vector(l);
      }
      transpose16(x);
      for (std::size_t q = 0; q < kLanes && 16 * q < m; ++q)
        for (std::size_t k = 0; k < w && g + k < n; ++k)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + (g + k) * stride + t + i0 + 16 * q), x[q * w + k]);
    }
  }
}

template <std::size_t w>
void planes_to_rows_w(const std::uint8_t* planes, std::size_t stride, std::size_t t, std::uint8_t* image, std::size_t n,
                      std::size_t row0, std::size_t count) {
  constexpr std::size_t kLanes = 16 / w, kBlock = 16 * kLanes;
  const std::size_t limit = (row0 + count) * n;
  for (std::size_t i0 = 0; i0 < count; i0 += kBlock) {
    const std::size_t m = count - i0 < kBlock ? count - i0 : kBlock;
    alignas(16) std::uint8_t x[kGroups][16][16];
    for (std::size_t g = 0, j = 0; g < n; g += 16, ++j) {
      __m128i v[16];
      for (std::size_t q = 0; q < kLanes; ++q)
        for (std::size_t k = 0; k < w; ++k)
          v[q * w + k] = g + k < n && 16 * q < m
                             ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + (g + k) * stride + t + i0 + 16 * q))
                             : _mm_setzero_si128();
      transpose16(v);
      for (std::size_t i = 0; i < 16; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(x[j][i]), v[i]);
    }
    // Row by row, each group in order: bytes stored past a row's end are
    // stored again with the next row's, and none passes the last row.
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t g = 0, j = 0; g < n; g += 16, ++j) {
        const std::uint8_t* row = x[j][r % 16] + (r / 16) * w;
        const std::size_t at = (row0 + i0 + r) * n + g;
        if (at + w <= limit)
          std::memcpy(image + at, row, w);
        else
          std::memcpy(image + at, row, n - g < w ? n - g : w);
      }
  }
}

// Rows of 2, 4 or 8 bytes, 16 rows whole (16 n bytes, n vectors): split
// into halves of the rows, bytes of words, words of double words, double
// words of quad words, by masks, shifts and packs; and joined back by
// interleaves.
inline void split8(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  const __m128i mask = _mm_set1_epi16(0x00ff);
  low = _mm_packus_epi16(_mm_and_si128(a, mask), _mm_and_si128(b, mask));
  high = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}
inline void split16(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  low = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
  high = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}
inline void split32(__m128i a, __m128i b, __m128i& low, __m128i& high) {
  low = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 0, 2, 0)));
  high = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 3, 1)), _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 3, 1)));
}
// v: 16 rows of n bytes; p: n planes of those 16 rows.
template <int n>
inline void split_rows(const __m128i* v, __m128i* p) {
  if constexpr (n == 2) {
    split8(v[0], v[1], p[0], p[1]);
  } else if constexpr (n == 4) {
    __m128i e01, o01, e23, o23;
    split16(v[0], v[1], e01, o01);
    split16(v[2], v[3], e23, o23);
    split8(e01, e23, p[0], p[1]);
    split8(o01, o23, p[2], p[3]);
  } else {
    __m128i e[4], o[4];
    for (int j = 0; j < 4; ++j) split32(v[2 * j], v[2 * j + 1], e[j], o[j]);
    split_rows<4>(e, p);
    split_rows<4>(o, p + 4);
  }
}
template <int n>
inline void join_rows(const __m128i* p, __m128i* v) {
  if constexpr (n == 2) {
    v[0] = _mm_unpacklo_epi8(p[0], p[1]);
    v[1] = _mm_unpackhi_epi8(p[0], p[1]);
  } else if constexpr (n == 4) {
    const __m128i e01 = _mm_unpacklo_epi8(p[0], p[1]), e23 = _mm_unpackhi_epi8(p[0], p[1]);
    const __m128i o01 = _mm_unpacklo_epi8(p[2], p[3]), o23 = _mm_unpackhi_epi8(p[2], p[3]);
    v[0] = _mm_unpacklo_epi16(e01, o01);
    v[1] = _mm_unpackhi_epi16(e01, o01);
    v[2] = _mm_unpacklo_epi16(e23, o23);
    v[3] = _mm_unpackhi_epi16(e23, o23);
  } else {
    __m128i e[4], o[4];
    join_rows<4>(p, e);
    join_rows<4>(p + 4, o);
    for (int j = 0; j < 4; ++j) {
      v[2 * j] = _mm_unpacklo_epi32(e[j], o[j]);
      v[2 * j + 1] = _mm_unpackhi_epi32(e[j], o[j]);
    }
  }
}

// The whole blocks of 16 rows; returns the rows done.
template <int n>
std::size_t split_blocks(const std::uint8_t* image, std::size_t count, std::uint8_t* planes, std::size_t stride) {
  std::size_t i0 = 0;
  for (; i0 + 16 <= count; i0 += 16) {
    __m128i v[n], p[n];
    for (int j = 0; j < n; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + i0 * n + 16 * j));
    split_rows<n>(v, p);
    for (int k = 0; k < n; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + k * stride + i0), p[k]);
  }
  return i0;
}
template <int n>
std::size_t join_blocks(const std::uint8_t* planes, std::size_t stride, std::uint8_t* image, std::size_t count) {
  std::size_t i0 = 0;
  for (; i0 + 16 <= count; i0 += 16) {
    __m128i v[n], p[n];
    for (int k = 0; k < n; ++k) p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + k * stride + i0));
    join_rows<n>(p, v);
    for (int j = 0; j < n; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(image + i0 * n + 16 * j), v[j]);
  }
  return i0;
}

// Rows of 3 bytes, 16 rows whole: each row widened to a double word (two
// rows a quad word, the second moved up a byte by a shift within it), then
// split as rows of 4 bytes; back by joins and the shift the other way.
// Shifts and masks in place of most of the lanes' interleaves.
std::size_t split3_blocks(const std::uint8_t* image, std::size_t size, std::size_t row0, std::size_t count,
                          std::uint8_t* planes, std::size_t stride) {
  const __m128i low = _mm_set1_epi64x(0xffffffff);
  std::size_t i0 = 0;
  // A block's last load reads 2 bytes past it.
  for (; i0 + 16 <= count && (row0 + i0 + 16) * 3 + 2 <= size; i0 += 16) {
    const std::uint8_t* p = image + (row0 + i0) * 3;
    __m128i v[4], q[4];
    for (int j = 0; j < 4; ++j) {
      const __m128i two = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 12 * j)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 12 * j + 6)));
      v[j] = _mm_or_si128(_mm_and_si128(two, low), _mm_andnot_si128(low, _mm_slli_epi64(two, 8)));
    }
    split_rows<4>(v, q);
    for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + k * stride + i0), q[k]);
  }
  return i0;
}
std::size_t join3_blocks(const std::uint8_t* planes, std::size_t stride, std::uint8_t* image, std::size_t count) {
  const __m128i low = _mm_set1_epi64x(0xffffff);
  std::size_t i0 = 0;
  // A block's last store puts 2 bytes into the next row.
  for (; i0 + 16 < count; i0 += 16) {
    __m128i q[4], v[4];
    for (int k = 0; k < 3; ++k) q[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + k * stride + i0));
    q[3] = _mm_setzero_si128();
    join_rows<4>(q, v);
    std::uint8_t* p = image + i0 * 3;
    for (int j = 0; j < 4; ++j) {
      const __m128i two = _mm_or_si128(_mm_and_si128(v[j], low), _mm_andnot_si128(low, _mm_srli_epi64(v[j], 8)));
      // Rows 4 j and 4 j + 1, then 4 j + 2 and 4 j + 3 over the 2 bytes
      // the first store put past them.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12 * j), two);
      _mm_storeh_pi(reinterpret_cast<__m64*>(p + 12 * j + 6), _mm_castsi128_ps(two));
    }
  }
  return i0;
}

// Rows of N bytes, N known: the whole blocks of lanes (16 x 16 / w rows)
// with every address a fixed offset, where the lanes' reads stay inside
// the image and the stores past a row's end inside the rows; returns the
// rows done.
template <std::size_t N>
std::size_t lane_blocks_in(const std::uint8_t* image, std::size_t size, std::size_t row0, std::size_t count,
                           std::uint8_t* planes, std::size_t stride) {
  constexpr std::size_t w = lane_bytes(N), kLanes = 16 / w, kBlock = 16 * kLanes;
  using T = typename Lane<w>::T;
  std::size_t i0 = 0;
  for (; i0 + kBlock <= count && (row0 + i0 + kBlock) * N + w - N <= size; i0 += kBlock) {
    const std::uint8_t* p = image + (row0 + i0) * N;
    __m128i x[16];
    for (std::size_t i = 0; i < 16; ++i) {
      T l[kLanes];
      for (std::size_t q = 0; q < kLanes; ++q) std::memcpy(&l[q], p + (i + 16 * q) * N, w);
      x[i] = Lane<w>::vector(l);
    }
    transpose16(x);
    for (std::size_t q = 0; q < kLanes; ++q)
      for (std::size_t k = 0; k < N; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + k * stride + i0 + 16 * q), x[q * w + k]);
  }
  return i0;
}

template <std::size_t N>
std::size_t lane_blocks_out(const std::uint8_t* planes, std::size_t stride, std::uint8_t* image, std::size_t count) {
  constexpr std::size_t w = lane_bytes(N), kLanes = 16 / w, kBlock = 16 * kLanes;
  std::size_t i0 = 0;
  // A block's last row stores w - N < N bytes into the next row.
  for (; i0 + kBlock < count; i0 += kBlock) {
    __m128i v[16];
    for (std::size_t q = 0; q < kLanes; ++q)
      for (std::size_t k = 0; k < w; ++k)
        v[q * w + k] = k < N ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + k * stride + i0 + 16 * q))
                             : _mm_setzero_si128();
    transpose16(v);
    std::uint8_t* p = image + i0 * N;
    for (std::size_t q = 0; q < kLanes; ++q)
      for (std::size_t i = 0; i < 16; ++i) {
        std::uint8_t* row = p + (16 * q + i) * N;
        if constexpr (w == 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row), v[i]);
        } else if constexpr (w == 8) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(row), q == 0 ? v[i] : _mm_unpackhi_epi64(v[i], v[i]));
        } else if constexpr (w == 4) {
          const std::uint32_t lane = static_cast<std::uint32_t>(_mm_cvtsi128_si32(
              q == 0 ? v[i] : q == 1 ? _mm_srli_si128(v[i], 4) : q == 2 ? _mm_srli_si128(v[i], 8) : _mm_srli_si128(v[i], 12)));
          std::memcpy(row, &lane, 4);
        }
      }
  }
  return i0;
}

// Rows of more than 16 bytes, the whole blocks of 16 rows, 16 bytes of
// each at a time; back from the last 16 bytes of the rows to the first,
// so that what a store puts past a row's end the next row's stores put
// right. Returns the rows done.
std::size_t wide_blocks_in(const std::uint8_t* image, std::size_t n, std::size_t size, std::size_t row0,
                           std::size_t count, std::uint8_t* planes, std::size_t stride) {
  std::size_t i0 = 0;
  for (; i0 + 16 <= count && (row0 + i0 + 15) * n + (n + 15) / 16 * 16 <= size; i0 += 16) {
    const std::uint8_t* p = image + (row0 + i0) * n;
    for (std::size_t g = 0; g < n; g += 16) {
      __m128i x[16];
      for (std::size_t i = 0; i < 16; ++i) x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * n + g));
      transpose16(x);
      const std::size_t planes_here = n - g < 16 ? n - g : 16;
      for (std::size_t k = 0; k < planes_here; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + (g + k) * stride + i0), x[k]);
    }
  }
  return i0;
}
std::size_t wide_blocks_out(const std::uint8_t* planes, std::size_t stride, std::uint8_t* image, std::size_t n,
                            std::size_t count) {
  std::size_t i0 = 0;
  for (; i0 + 16 < count; i0 += 16) {
    std::uint8_t* p = image + i0 * n;
    for (std::size_t g = (n - 1) / 16 * 16 + 16; g > 0;) {
      g -= 16;
      __m128i x[16];
      for (std::size_t k = 0; k < 16; ++k)
        x[k] = g + k < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + (g + k) * stride + i0))
                         : _mm_setzero_si128();
      transpose16(x);
      for (std::size_t i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * n + g), x[i]);
    }
  }
  return i0;
}

template <std::size_t... N>
std::size_t known_in(std::size_t n, const std::uint8_t* image, std::size_t size, std::size_t row0, std::size_t count,
                     std::uint8_t* planes, std::size_t stride) {
  std::size_t done = 0;
  ((n == N ? (done = lane_blocks_in<N>(image, size, row0, count, planes, stride)) : 0), ...);
  return done;
}
template <std::size_t... N>
std::size_t known_out(std::size_t n, const std::uint8_t* planes, std::size_t stride, std::uint8_t* image,
                      std::size_t count) {
  std::size_t done = 0;
  ((n == N ? (done = lane_blocks_out<N>(planes, stride, image, count)) : 0), ...);
  return done;
}

}  // namespace

void rows_to_planes(const std::uint8_t* image, std::size_t n, std::size_t size, std::size_t row0, std::size_t count,
                    std::uint8_t* planes, std::size_t stride, std::size_t t) {
  const std::uint8_t* rows = image + row0 * n;
  if (n == 1) {
    std::memcpy(planes + t, rows, count);
    return;
  }
  std::size_t done = 0;
  if (n == 2) done = split_blocks<2>(rows, count, planes + t, stride);
  if (n == 4) done = split_blocks<4>(rows, count, planes + t, stride);
  if (n == 8) done = split_blocks<8>(rows, count, planes + t, stride);
  if (n == 3) done = split3_blocks(image, size, row0, count, planes + t, stride);
  if (done == 0) done = known_in<3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16>(n, image, size, row0, count, planes + t, stride);
  if (n > 16) done = wide_blocks_in(image, n, size, row0, count, planes + t, stride);
  row0 += done;
  count -= done;
  t += done;
  if (count == 0) return;
  switch (lane_bytes(n)) {
    case 2: rows_to_planes_w<2>(image, n, size, row0, count, planes, stride, t); break;
    case 4: rows_to_planes_w<4>(image, n, size, row0, count, planes, stride, t); break;
    case 8: rows_to_planes_w<8>(image, n, size, row0, count, planes, stride, t); break;
    default: rows_to_planes_w<16>(image, n, size, row0, count, planes, stride, t); break;
  }
}

void planes_to_rows(const std::uint8_t* planes, std::size_t stride, std::size_t t, std::uint8_t* image, std::size_t n,
                    std::size_t row0, std::size_t count) {
  std::uint8_t* rows = image + row0 * n;
  if (n == 1) {
    std::memcpy(rows, planes + t, count);
    return;
  }
  std::size_t done = 0;
  if (n == 2) done = join_blocks<2>(planes + t, stride, rows, count);
  if (n == 4) done = join_blocks<4>(planes + t, stride, rows, count);
  if (n == 8) done = join_blocks<8>(planes + t, stride, rows, count);
  if (n == 3) done = join3_blocks(planes + t, stride, rows, count);
  if (done == 0) done = known_out<3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16>(n, planes + t, stride, rows, count);
  if (n > 16) done = wide_blocks_out(planes + t, stride, rows, n, count);
  row0 += done;
  count -= done;
  t += done;
  if (count == 0) return;
  switch (lane_bytes(n)) {
    case 2: planes_to_rows_w<2>(planes, stride, t, image, n, row0, count); break;
    case 4: planes_to_rows_w<4>(planes, stride, t, image, n, row0, count); break;
    case 8: planes_to_rows_w<8>(planes, stride, t, image, n, row0, count); break;
    default: planes_to_rows_w<16>(planes, stride, t, image, n, row0, count); break;
  }
}

}  // namespace tavrelo
