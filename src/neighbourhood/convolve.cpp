// Convolution filters: gfxSharpen and gfxBlur, pass after pass through the
// scratch image, with wrapped addressing.
#include "convolve.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "../frame/kernels.h"
#include "../frame/image.h"
#include "../frame/scratch.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// Bytes of a row filtered at a time: their vertical sums stay in the first
// level cache.
constexpr std::int64_t kChunk = 2048;

// Row buffers of one call: the vertical sums of a chunk with two wrapped
// or neighbouring pixels on each side.
struct Sums {
  std::int16_t* v3;
  std::int16_t* v5;
};

// Filters one row from its five source rows (wrapped) into out; true when
// out differs from the centre row.
bool filter_row(Kernel kernel, const std::uint8_t* const rows[5], std::uint8_t* out,
                std::int32_t width, std::int32_t bpp, const Sums& s, const ConvolveKernels& k) {
  const std::int64_t n = std::int64_t{width} * bpp, pad = 2 * std::int64_t{bpp};
  for (std::int64_t c0 = 0; c0 < n; c0 += kChunk) {
    const std::int64_t c1 = c0 + kChunk < n ? c0 + kChunk : n;
    const std::int64_t lo = c0 - pad, hi = c1 + pad;
    const std::int64_t a = lo > 0 ? lo : 0, b = hi < n ? hi : n;
    const std::uint8_t* part[5];
    for (int k = 0; k < 5; ++k) part[k] = rows[k] + a;
    k.vertical_sums(part, static_cast<std::size_t>(b - a), s.v3 + (a - lo), s.v5 + (a - lo));
    // Bytes beyond the row's ends are those of the wrapped columns.
    for (std::int64_t j = lo; j < hi; ++j) {
      if (j >= a && j < b) {
        j = b - 1;
        continue;
      }
      const std::int64_t col = (j >= 0 ? j : j - bpp + 1) / bpp, ch = j - col * bpp;
      const std::int64_t i = wrap(col, width) * bpp + ch;
      const int s3 = rows[1][i] + rows[2][i] + rows[3][i];
      s.v3[j - lo] = static_cast<std::int16_t>(s3);
      s.v5[j - lo] = static_cast<std::int16_t>(s3 + rows[0][i] + rows[4][i]);
    }
    const RowJob job{s.v3, s.v5, rows[2] + c0, out + c0, static_cast<std::size_t>(c1 - c0), bpp};
    k.row(kernel, job);
  }
  // Channels from 3 on are not filtered: they come back as the scratch
  // image's zero.
  if (bpp > 3) {
    for (std::int64_t i = 0; i < n; i += bpp) std::memset(out + i + 3, 0, bpp - 3);
  }
  return std::memcmp(out, rows[2], static_cast<std::size_t>(n)) != 0;
}

void convolve(Kernel kernel, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
              std::int32_t bpp, std::int32_t passes) {
  if (passes <= 0 || !pixels || bpp < 1) return;
  std::int64_t size;
  if (!image_size(width, height, bpp, size)) return;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bpp;
  const std::size_t pad = 2 * static_cast<std::size_t>(bpp);
  const ConvolveKernels& k = *kernels().convolve;
  // From five rows on, each pass runs in place: a row is kept aside before
  // it is overwritten, for the two rows below it that still need it, and
  // rows 0 and 1 for the wrap at the bottom. Smaller images go through the
  // scratch image. Everything is had before anything changes.
  const bool in_place = height >= 5;
  const std::size_t kept_rows = in_place ? 5 : 0;
  const std::size_t span = static_cast<std::size_t>(kChunk) + 2 * pad;
  auto* sums = static_cast<std::int16_t*>(
      allocate_block(2 * span * sizeof(std::int16_t) + kept_rows * row_bytes, false));
  ScratchImage scratch(in_place ? 0 : static_cast<std::size_t>(size));
  if (!sums || !scratch.ok()) {
    release_block(sums);
    return;
  }
  const Sums s{sums, sums + span};
  auto* kept = reinterpret_cast<std::uint8_t*>(sums + 2 * span);
  // kept: rows 0 and 1, then a ring of three for rows y - 2 .. y.
  std::uint8_t* first[2] = {kept, kept + row_bytes};
  std::uint8_t* ring[3] = {kept + 2 * row_bytes, kept + 3 * row_bytes, kept + 4 * row_bytes};
  auto row = [&](std::uint8_t* base, std::int64_t r) { return base + r * static_cast<std::int64_t>(row_bytes); };

  // In place: the passes stop once one changes no byte, since every later
  // pass would find the same bytes again. Through the scratch image the
  // passes alternate between it and the pixel buffer.
  std::uint8_t* src = pixels;
  std::uint8_t* dst = in_place ? pixels : scratch.data();
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    bool changed = false;
    if (in_place) {
      std::memcpy(first[0], row(pixels, 0), row_bytes);
      std::memcpy(first[1], row(pixels, 1), row_bytes);
    }
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* rows[5];
      if (in_place) std::memcpy(ring[y % 3], row(pixels, y), row_bytes);
      for (int k = 0; k < 5; ++k) {
        const std::int64_t r = wrap(y + k - 2, height);
        if (!in_place || r > y)
          rows[k] = row(src, r);
        else if (r >= y - 2)
          rows[k] = ring[r % 3];
        else
          rows[k] = first[r];  // rows 0 and 1, below the last rows
      }
      changed = filter_row(kernel, rows, row(dst, y), width, bpp, s, k) || changed;
    }
    if (!in_place) std::swap(src, dst);
    if (!changed) break;
  }
  if (src != pixels) std::memcpy(pixels, src, static_cast<std::size_t>(size));
  release_block(sums);
}

}  // namespace
}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxSharpen(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                             std::int32_t bytesPerPixel, std::int32_t passes) {
  convolve(Kernel::Sharpen, pixels, width, height, bytesPerPixel, passes);
}

void TAVRELO_CALL gfxBlur(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                          std::int32_t bytesPerPixel, std::int32_t passes) {
  convolve(Kernel::Blur, pixels, width, height, bytesPerPixel, passes);
}

}  // extern "C"
