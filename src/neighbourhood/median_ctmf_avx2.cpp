// The median over larger windows in time that does not grow with the
// window: a histogram per column of the window's height, and the window's
// histogram slid along the row by adding the entering column's histogram
// and subtracting the leaving one's, 16 bins a vector. The T-th smallest is
// found through 16 coarse bins of 16 values each. Columns are kept for a
// strip of output columns at a time. Counts are 16-bit: windows up to 255.
#include <immintrin.h>

#include <cstring>

#include "../frame/image.h"
#include "../frame/scratch.h"
#include "median.h"

namespace tavrelo {
namespace {

constexpr std::int64_t kStrip = 64;

struct alignas(32) Fine {
  std::uint16_t bin[256];
};
struct alignas(32) Coarse {
  std::uint16_t bin[16];
};

// Index of the first of 16 counts whose running sum reaches `rank`, and
// the running sum before it, without branches.
inline unsigned first_reaching(__m256i counts, unsigned rank, unsigned& before) {
  __m256i x = counts;
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
  x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
  // The upper half adds the total of the lower one.
  const __m256i low_total = _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x08),
                                                _mm256_set1_epi16(0x0F0E));
  x = _mm256_add_epi16(x, low_total);
  const __m256i r = _mm256_set1_epi16(static_cast<short>(rank));
  const unsigned reached =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(x, r), x)));
  const unsigned i = static_cast<unsigned>(__builtin_ctz(reached)) / 2;
  alignas(32) std::uint16_t sums[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), x);
  before = i ? sums[i - 1] : 0;
  return i;
}

inline __m256i at(const std::uint16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline void put(std::uint16_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

}  // namespace

bool median_columns_avx2(const std::uint8_t* base, std::int64_t width, std::int64_t height,
                         std::int64_t bpp, std::int64_t stride, std::uint8_t* out, std::int64_t h,
                         unsigned rank) {
  const std::int64_t window = 2 * h + 1, most = kStrip + 2 * h;
  auto* block = static_cast<unsigned char*>(
      allocate_block(static_cast<std::size_t>(most) * (sizeof(Fine) + sizeof(Coarse)) + 64, false));
  if (!block) return false;
  // 32-byte alignment inside the block.
  unsigned char* aligned = block + ((32 - reinterpret_cast<std::uintptr_t>(block) % 32) % 32);
  Fine* fine = reinterpret_cast<Fine*>(aligned);
  Coarse* coarse = reinterpret_cast<Coarse*>(aligned + most * sizeof(Fine));
  Fine kf;
  Coarse kc;
  for (std::int64_t x0 = 0; x0 < width; x0 += kStrip) {
    const std::int64_t x1 = x0 + kStrip < width ? x0 + kStrip : width;
    const std::int64_t columns = (x1 - x0) + 2 * h;
    const std::int64_t first_col = wrap(x0 - h, width);
    // Column k of the strip is image column (first_col + k) mod width.
    std::memset(fine, 0, static_cast<std::size_t>(columns) * sizeof(Fine));
    std::memset(coarse, 0, static_cast<std::size_t>(columns) * sizeof(Coarse));
    for (std::int64_t k = 0, c = first_col; k < columns; ++k, c = c + 1 == width ? 0 : c + 1) {
      const std::uint8_t* col = base + c * bpp;
      for (std::int64_t dy = -h, r = wrap(-h, height); dy <= h; ++dy, r = r + 1 == height ? 0 : r + 1) {
        const unsigned v = col[r * stride];
        ++fine[k].bin[v];
        ++coarse[k].bin[v >> 4];
      }
    }
    for (std::int64_t y = 0; y < height; ++y) {
      // The window of the strip's first output column.
      __m256i c_sum = _mm256_setzero_si256();
      for (std::int64_t k = 0; k < window; ++k) c_sum = _mm256_add_epi16(c_sum, at(coarse[k].bin));
      put(kc.bin, c_sum);
      for (int s = 0; s < 16; ++s) {
        __m256i f_sum = _mm256_setzero_si256();
        for (std::int64_t k = 0; k < window; ++k) f_sum = _mm256_add_epi16(f_sum, at(fine[k].bin + 16 * s));
        put(kf.bin + 16 * s, f_sum);
      }
      std::uint8_t* o = out + y * stride;
      for (std::int64_t x = x0;; ++x) {
        unsigned below, within;
        const unsigned c = first_reaching(at(kc.bin), rank, below);
        const unsigned v = 16 * c + first_reaching(at(kf.bin + 16 * c), rank - below, within);
        o[x * bpp] = static_cast<std::uint8_t>(v);
        if (x + 1 == x1) break;
        const std::int64_t gone = x - x0, come = gone + window;
        put(kc.bin, _mm256_sub_epi16(_mm256_add_epi16(at(kc.bin), at(coarse[come].bin)), at(coarse[gone].bin)));
        for (int s = 0; s < 16; ++s) {
          put(kf.bin + 16 * s, _mm256_sub_epi16(_mm256_add_epi16(at(kf.bin + 16 * s), at(fine[come].bin + 16 * s)),
                                                at(fine[gone].bin + 16 * s)));
        }
      }
      if (y + 1 == height) break;
      // The columns move down one row.
      const std::int64_t leave = wrap(y - h, height) * stride, enter = wrap(y + h + 1, height) * stride;
      for (std::int64_t k = 0, c = first_col; k < columns; ++k, c = c + 1 == width ? 0 : c + 1) {
        const std::uint8_t* col = base + c * bpp;
        const unsigned a = col[leave], b = col[enter];
        --fine[k].bin[a];
        --coarse[k].bin[a >> 4];
        ++fine[k].bin[b];
        ++coarse[k].bin[b >> 4];
      }
    }
  }
  release_block(block);
  return true;
}

}  // namespace tavrelo
