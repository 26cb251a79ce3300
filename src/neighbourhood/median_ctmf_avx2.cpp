// The median over larger windows in time that does not grow with the
// window: a histogram per column of the window's height, and the window's
// histogram slid along the row by adding the entering column's histogram
// and subtracting the leaving one's, a vector of bins at a time. The T-th
// smallest is found through 16 coarse bins of 16 values each. Columns are
// kept for a strip of output columns at a time. Counts are 8-bit for
// windows up to 15 (225 samples), 16-bit up to 255.
#include <immintrin.h>

#include <cstring>

#include "../frame/image.h"
#include "../frame/scratch.h"
#include "median.h"

namespace tavrelo {
namespace {

constexpr std::int64_t kStrip = 128;

template <class T>
struct alignas(32) Fine {
  T bin[256];
};
template <class T>
struct alignas(32) Coarse {
  T bin[16];
};

inline __m256i load32(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
inline void store32(void* p, __m256i v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
inline __m128i load16(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }

// acc += in - out over 16 counts (the coarse bins, or one segment).
inline void slide16(std::uint16_t* acc, const std::uint16_t* in, const std::uint16_t* out) {
  store32(acc, _mm256_sub_epi16(_mm256_add_epi16(load32(acc), load32(in)), load32(out)));
}
inline void slide16(std::uint8_t* acc, const std::uint8_t* in, const std::uint8_t* out) {
  store16(acc, _mm_sub_epi8(_mm_add_epi8(load16(acc), load16(in)), load16(out)));
}
// acc += in - out over all 256 bins. The counts wrap like the integers
// they are, and every result is a true count, which fits.
inline void slide256(std::uint16_t* acc, const std::uint16_t* in, const std::uint16_t* out) {
  for (int k = 0; k < 256; k += 16)
    store32(acc + k, _mm256_sub_epi16(_mm256_add_epi16(load32(acc + k), load32(in + k)), load32(out + k)));
}
inline void slide256(std::uint8_t* acc, const std::uint8_t* in, const std::uint8_t* out) {
  for (int k = 0; k < 256; k += 32)
    store32(acc + k, _mm256_sub_epi8(_mm256_add_epi8(load32(acc + k), load32(in + k)), load32(out + k)));
}

// Index of the first of 16 counts whose running sum reaches `rank`, and
// the running sum before it, without branches.
inline unsigned first_reaching(const std::uint16_t* counts, unsigned rank, unsigned& before) {
  __m256i x = load32(counts);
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
  store32(sums, x);
  before = i ? sums[i - 1] : 0;
  return i;
}
inline unsigned first_reaching(const std::uint8_t* counts, unsigned rank, unsigned& before) {
  __m128i x = load16(counts);
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
  const __m128i r = _mm_set1_epi8(static_cast<char>(rank));
  const unsigned reached = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, r), x)));
  const unsigned i = static_cast<unsigned>(__builtin_ctz(reached));
  alignas(16) std::uint8_t sums[16];
  store16(sums, x);
  before = i ? sums[i - 1] : 0;
  return i;
}

template <class T>
bool columns(const std::uint8_t* base, std::int64_t width, std::int64_t height, std::int64_t bpp,
             std::int64_t stride, std::uint8_t* out, std::int64_t h, unsigned rank) {
  const std::int64_t window = 2 * h + 1, most = kStrip + 2 * h;
  auto* block = static_cast<unsigned char*>(allocate_block(
      static_cast<std::size_t>(most) * (sizeof(Fine<T>) + sizeof(Coarse<T>)) + 64, false));
  if (!block) return false;
  // 32-byte alignment inside the block.
  unsigned char* aligned = block + ((32 - reinterpret_cast<std::uintptr_t>(block) % 32) % 32);
  Fine<T>* fine = reinterpret_cast<Fine<T>*>(aligned);
  Coarse<T>* coarse = reinterpret_cast<Coarse<T>*>(aligned + most * sizeof(Fine<T>));
  Fine<T> kf;
  Coarse<T> kc;
  static constexpr Fine<T> none_fine{};
  static constexpr Coarse<T> none_coarse{};
  for (std::int64_t x0 = 0; x0 < width; x0 += kStrip) {
    const std::int64_t x1 = x0 + kStrip < width ? x0 + kStrip : width;
    const std::int64_t columns = (x1 - x0) + 2 * h;
    const std::int64_t first_col = wrap(x0 - h, width);
    // Column k of the strip is image column (first_col + k) mod width.
    std::memset(fine, 0, static_cast<std::size_t>(columns) * sizeof(Fine<T>));
    std::memset(coarse, 0, static_cast<std::size_t>(columns) * sizeof(Coarse<T>));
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
      std::memset(&kf, 0, sizeof kf);
      std::memset(&kc, 0, sizeof kc);
      for (std::int64_t k = 0; k < window; ++k) {
        slide16(kc.bin, coarse[k].bin, none_coarse.bin);
        slide256(kf.bin, fine[k].bin, none_fine.bin);
      }
      std::uint8_t* o = out + y * stride;
      for (std::int64_t x = x0;; ++x) {
        unsigned below, within;
        const unsigned c = first_reaching(kc.bin, rank, below);
        const unsigned v = 16 * c + first_reaching(kf.bin + 16 * c, rank - below, within);
        o[x * bpp] = static_cast<std::uint8_t>(v);
        if (x + 1 == x1) break;
        const std::int64_t gone = x - x0, come = gone + window;
        slide16(kc.bin, coarse[come].bin, coarse[gone].bin);
        slide256(kf.bin, fine[come].bin, fine[gone].bin);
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

}  // namespace

bool median_columns_avx2(const std::uint8_t* base, std::int64_t width, std::int64_t height,
                         std::int64_t bpp, std::int64_t stride, std::uint8_t* out, std::int64_t h,
                         unsigned rank) {
  const std::int64_t window = 2 * h + 1;
  if (window * window <= 255) return columns<std::uint8_t>(base, width, height, bpp, stride, out, h, rank);
  return columns<std::uint16_t>(base, width, height, bpp, stride, out, h, rank);
}

}  // namespace tavrelo
