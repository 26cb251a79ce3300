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

}  // namespace

void rows_to_planes(const std::uint8_t* image, std::size_t n, std::size_t size, std::size_t row0, std::size_t count,
                    std::uint8_t* planes, std::size_t stride, std::size_t t) {
  for (std::size_t i0 = 0; i0 < count; i0 += 16) {
    const std::size_t m = count - i0 < 16 ? count - i0 : 16;
    for (std::size_t g = 0; g < n; g += 16) {
      __m128i x[16];
      for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = (row0 + i0 + (i < m ? i : m - 1)) * n + g;
        if (at + 16 <= size) {
          x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + at));
        } else {
          alignas(16) std::uint8_t last[16] = {};
          std::memcpy(last, image + at, size - at);
          x[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
        }
      }
      transpose16(x);
      for (std::size_t k = 0; k < 16 && g + k < n; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(planes + (g + k) * stride + t + i0), x[k]);
    }
  }
}

void planes_to_rows(const std::uint8_t* planes, std::size_t stride, std::size_t t, std::uint8_t* image, std::size_t n,
                    std::size_t row0, std::size_t count) {
  const std::size_t limit = (row0 + count) * n;
  for (std::size_t i0 = 0; i0 < count; i0 += 16) {
    const std::size_t m = count - i0 < 16 ? count - i0 : 16;
    __m128i x[kGroups][16];
    for (std::size_t g = 0, j = 0; g < n; g += 16, ++j) {
      for (std::size_t k = 0; k < 16; ++k)
        x[j][k] = g + k < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + (g + k) * stride + t + i0))
                            : _mm_setzero_si128();
      transpose16(x[j]);
    }
    // Row by row, each group in order: a store past a row's end is
    // overwritten by the next row's, and none passes the last row.
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t g = 0, j = 0; g < n; g += 16, ++j) {
        const std::size_t at = (row0 + i0 + i) * n + g;
        if (at + 16 <= limit) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(image + at), x[j][i]);
        } else {
          alignas(16) std::uint8_t row[16];
          _mm_store_si128(reinterpret_cast<__m128i*>(row), x[j][i]);
          std::memcpy(image + at, row, n - g < 16 ? n - g : 16);
        }
      }
  }
}

}  // namespace tavrelo
