// Median filters: gfxMedianFilter and gfxMedianFilter8Bit.
//
// The rules rebuild a 256-bin histogram from the whole window at every
// pixel and take the T-th smallest sample by a cumulative count. The same
// rank comes from a histogram that slides along the row: moving one column
// right removes the leaving column's samples and adds the entering
// column's, so the histogram always holds exactly the window's samples, and
// the T-th smallest is tracked by a running count of samples below the
// current value. Windows wider or taller than the image wrap: a window of
// W = q n + r positions along an axis of n covers every index q times and a
// wrapped run of r indices once more, so each pixel is counted with its
// exact multiplicity, in 64 bits, and no step costs more than a window of
// the image's own size. With AVX2 the common windows have vector paths of
// the same bytes: 3 x 3 from sorted columns, 4 and 5 from a selection
// network, 7 up to 255 from column histograms.
#include "median.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../frame/kernels.h"
#include "../frame/image.h"
#include "../frame/scratch.h"
#include "../frame/warning.h"
#include "tavrelo.h"

namespace tavrelo {
namespace {

// One channel of the image as a grid of samples.
struct Plane {
  const std::uint8_t* base;  // channel byte of pixel (0, 0)
  std::int64_t width, height, bpp, stride;
  std::uint8_t at(std::int64_t x, std::int64_t y) const { return base[y * stride + x * bpp]; }
};

// A 256-bin histogram with the running rank search: below_ counts the
// samples under value_, which moves from the last pixel's value, usually
// not far.
class RankHistogram {
 public:
  explicit RankHistogram(std::uint64_t rank) : rank_(rank) {}
  void clear() {
    std::memset(count_, 0, sizeof count_);
    value_ = 0;
    below_ = 0;
  }
  void add(unsigned v, std::uint64_t k) {
    count_[v] += k;
    below_ += k & (0 - static_cast<std::uint64_t>(v < value_));
  }
  void remove(unsigned v, std::uint64_t k) {
    count_[v] -= k;
    below_ -= k & (0 - static_cast<std::uint64_t>(v < value_));
  }
  // Adds a whole histogram; only at the start of a row, while the search
  // stands at 0 and nothing lies below it.
  void add_all(const std::uint64_t* h, std::uint64_t k) {
    for (int v = 0; v < 256; ++v) count_[v] += k * h[v];
  }
  // The smallest value whose cumulative count reaches the rank.
  unsigned select() {
    while (below_ >= rank_) below_ -= count_[--value_];
    while (below_ + count_[value_] < rank_) below_ += count_[value_++];
    return value_;
  }

 private:
  std::uint64_t count_[256];
  std::uint64_t rank_;
  unsigned value_ = 0;
  std::uint64_t below_ = 0;
};

// The next index along an axis of n, wrapping.
inline std::int64_t step(std::int64_t i, std::int64_t n) { return i + 1 == n ? 0 : i + 1; }

bool rank_filter(const Plane& p, std::uint8_t* out, std::int64_t h, std::uint64_t rank) {
  const std::int64_t window = 2 * h + 1;
  const std::int64_t qx = window / p.width, rx = window % p.width;
  const std::int64_t qy = window / p.height, ry = window % p.height;
  // Byte offsets of the rows of the row run, refreshed per row: no division
  // per sample.
  auto* run_rows = static_cast<std::int64_t*>(allocate_block(sizeof(std::int64_t) * (ry ? ry : 1), false));
  if (!run_rows) return false;
  // Background of whole periods: every pixel qx * qy times; the rows of the
  // row run qx times each; the columns of the column run qy times each.
  std::uint64_t all[256] = {}, rows[256] = {}, cols[256] = {};
  if (qx > 0 && qy > 0) {
    for (std::int64_t y = 0; y < p.height; ++y)
      for (std::int64_t x = 0; x < p.width; ++x) ++all[p.at(x, y)];
  }
  if (qy > 0) {  // columns of the run of x = 0, over all rows
    for (std::int64_t i = 0; i < rx; ++i)
      for (std::int64_t y = 0; y < p.height; ++y) ++cols[p.at(wrap(i - h, p.width), y)];
  }
  RankHistogram hist(rank);
  for (std::int64_t y = 0; y < p.height; ++y) {
    const std::int64_t first_row = wrap(y - h, p.height);
    for (std::int64_t j = 0, r = first_row; j < ry; ++j, r = step(r, p.height)) run_rows[j] = r * p.stride;
    if (qx > 0) {  // the row run slides down one row
      if (y == 0) {
        for (std::int64_t j = 0; j < ry; ++j)
          for (std::int64_t x = 0; x < p.width; ++x) ++rows[p.base[run_rows[j] + x * p.bpp]];
      } else if (ry > 0) {
        const std::int64_t gone = wrap(first_row - 1, p.height);
        const std::int64_t come = wrap(first_row + ry - 1, p.height);
        for (std::int64_t x = 0; x < p.width; ++x) {
          --rows[p.at(x, gone)];
          ++rows[p.at(x, come)];
        }
      }
    }
    hist.clear();
    if (qx > 0 && qy > 0) hist.add_all(all, static_cast<std::uint64_t>(qx * qy));
    if (qx > 0) hist.add_all(rows, static_cast<std::uint64_t>(qx));
    if (qy > 0) hist.add_all(cols, static_cast<std::uint64_t>(qy));
    std::int64_t gone = wrap(-h, p.width);  // first column of the run
    for (std::int64_t i = 0, x = gone; i < rx; ++i, x = step(x, p.width)) {
      const std::uint8_t* column = p.base + x * p.bpp;
      for (std::int64_t j = 0; j < ry; ++j) hist.add(column[run_rows[j]], 1);
    }
    std::int64_t come = wrap(rx - h, p.width);  // the column after the run
    std::uint8_t* o = out + y * p.stride;
    for (std::int64_t x = 0;; ++x) {
      o[x * p.bpp] = static_cast<std::uint8_t>(hist.select());
      if (x + 1 == p.width) break;
      if (rx == 0) continue;  // whole periods only: the same window everywhere
      const std::uint8_t* out_col = p.base + gone * p.bpp;
      const std::uint8_t* in_col = p.base + come * p.bpp;
      if (qy > 0) {
        for (std::int64_t y2 = 0; y2 < p.height; ++y2) {
          hist.remove(out_col[y2 * p.stride], static_cast<std::uint64_t>(qy));
          hist.add(in_col[y2 * p.stride], static_cast<std::uint64_t>(qy));
        }
      }
      for (std::int64_t j = 0; j < ry; ++j) {
        hist.remove(out_col[run_rows[j]], 1);
        hist.add(in_col[run_rows[j]], 1);
      }
      gone = step(gone, p.width);
      come = step(come, p.width);
    }
  }
  release_block(run_rows);
  return true;
}

// A column a little outside the row, wrapped: no division when the offset
// is at most the width.
inline std::int64_t wrap_near(std::int64_t a, std::int64_t m) {
  return a < 0 ? (a + m >= 0 ? a + m : wrap(a, m)) : a < m ? a : (a - m < m ? a - m : wrap(a, m));
}

// The 3 x 3 median of one byte from its three source rows, wrapped.
std::uint8_t median9(const std::uint8_t* const rows[3], std::int64_t i, std::int64_t width, int bpp) {
  const std::int64_t col = i / bpp, ch = i % bpp;
  std::uint8_t lo[3], mid[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    const std::int64_t at = wrap_near(col + k - 1, width) * bpp + ch;
    const std::uint8_t a = rows[0][at], b = rows[1][at], c = rows[2][at];
    lo[k] = std::min({a, b, c});
    hi[k] = std::max({a, b, c});
    mid[k] = std::max(std::min(a, b), std::min(std::max(a, b), c));
  }
  const std::uint8_t l = std::max({lo[0], lo[1], lo[2]}), h = std::min({hi[0], hi[1], hi[2]});
  const std::uint8_t m = std::max(std::min(mid[0], mid[1]), std::min(std::max(mid[0], mid[1]), mid[2]));
  return std::max(std::min(l, m), std::min(std::max(l, m), h));
}

// One row of the 3 x 3 median: the first and last pixels (wrapped columns)
// byte by byte, the rest by the vector kernel where there is one.
void median3_row(const std::uint8_t* const rows[3], std::uint8_t* out, std::int64_t width, int bpp,
                 const MedianKernels& k) {
  const std::int64_t n = width * bpp;
  std::int64_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = median9(rows, i, width, bpp);
  if (k.median3_direct && n - bpp - i >= 32) {
    const auto end = static_cast<std::size_t>(n - bpp);
    k.median3_direct(rows, out, static_cast<std::size_t>(i), end, bpp);
    // The last 32 bytes once more, overlapping: no byte left to do singly.
    k.median3_direct(rows, out, end - 32, end, bpp);
    i = n - bpp;
  }
  for (; i < n; ++i) out[i] = median9(rows, i, width, bpp);
}

// Two rows of the 3 x 3 median from their four source rows (wrapped).
void median3_pair(const std::uint8_t* const rows[4], std::uint8_t* out0, std::uint8_t* out1,
                  std::int64_t width, int bpp, const MedianKernels& k) {
  const std::int64_t n = width * bpp;
  if (n - 2 * bpp < 32) {
    median3_row(rows, out0, width, bpp, k);
    median3_row(rows + 1, out1, width, bpp, k);
    return;
  }
  for (std::int64_t i = 0; i < bpp; ++i) {  // the wrapped first and last pixels
    out0[i] = median9(rows, i, width, bpp);
    out1[i] = median9(rows + 1, i, width, bpp);
    out0[n - bpp + i] = median9(rows, n - bpp + i, width, bpp);
    out1[n - bpp + i] = median9(rows + 1, n - bpp + i, width, bpp);
  }
  const auto end = static_cast<std::size_t>(n - bpp);
  k.median3_pair(rows, out0, out1, static_cast<std::size_t>(bpp), end, bpp);
  k.median3_pair(rows, out0, out1, end - 32, end, bpp);  // the tail, overlapping
}

// The 3 x 3 median of every byte. From three rows on it runs in place, two
// rows at a time: a pair is written one pair late, once the next pair no
// longer reads it, and row 0 is kept aside for the wrap at the bottom.
// Images under three rows go through a scratch image.
bool median3(std::uint8_t* pixels, std::int64_t width, std::int64_t height, int bpp) {
  const std::size_t bytes = static_cast<std::size_t>(width * bpp);
  const bool in_place = height >= 3;
  auto* buf = static_cast<std::uint8_t*>(allocate_block(5 * bytes, false));
  ScratchImage scratch(in_place ? 0 : bytes * static_cast<std::size_t>(height), false);
  if (!buf || !scratch.ok()) {
    release_block(buf);
    return false;
  }
  std::uint8_t* first = buf;
  std::uint8_t* pending[2] = {buf + bytes, buf + 3 * bytes};  // two rows each
  auto row = [&](std::uint8_t* base, std::int64_t r) { return base + r * static_cast<std::int64_t>(bytes); };
  const MedianKernels& k = *kernels().median;
  std::memcpy(first, pixels, bytes);
  auto source = [&](std::int64_t r) -> const std::uint8_t* {
    r = wrap(r, height);
    return (in_place && r == 0) ? first : row(pixels, r);
  };
  if (!in_place) {
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* rows[3] = {source(y - 1), source(y), source(y + 1)};
      median3_row(rows, row(scratch.data(), y), width, bpp, k);
    }
    std::memcpy(pixels, scratch.data(), bytes * static_cast<std::size_t>(height));
    release_block(buf);
    return true;
  }
  for (std::int64_t y = 0; y < height; y += 2) {
    std::uint8_t* out = pending[(y / 2) % 2];
    if (y + 1 < height) {
      const std::uint8_t* rows[4] = {source(y - 1), source(y), source(y + 1), source(y + 2)};
      if (k.median3_pair) {
        median3_pair(rows, out, out + bytes, width, bpp, k);
      } else {
        median3_row(rows, out, width, bpp, k);
        median3_row(rows + 1, out + bytes, width, bpp, k);
      }
    } else {
      const std::uint8_t* rows[3] = {source(y - 1), source(y), source(y + 1)};
      median3_row(rows, out, width, bpp, k);
    }
    // The pair before is no longer read: write it.
    if (y >= 2) std::memcpy(row(pixels, y - 2), pending[(y / 2 + 1) % 2], 2 * bytes);
  }
  // The last pair, or the last single row.
  const std::int64_t last = ((height - 1) / 2) * 2;
  std::memcpy(row(pixels, last), pending[(last / 2) % 2], static_cast<std::size_t>(height - last) * bytes);
  release_block(buf);
  return true;
}

// The 5 x 5 window (windowSize 4 and 5) with the vector selection network,
// through the scratch image: each row's columns of five are sorted once,
// with two wrapped pixels on each side, and shared by the five windows that
// use them. Rows under 32 bytes go byte by byte.
bool rank25(const std::uint8_t* pixels, std::uint8_t* dst, std::int64_t width, std::int64_t height,
            int bpp, int rank, const MedianKernels& k) {
  const std::int64_t n = width * bpp, pad = 2 * bpp, span = n + 2 * pad;
  auto* buf = static_cast<std::uint8_t*>(allocate_block(static_cast<std::size_t>(5 * span), false));
  if (!buf) return false;
  std::uint8_t* sorted[5];
  for (int r = 0; r < 5; ++r) sorted[r] = buf + r * span;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* rows[5];
    for (int k = 0; k < 5; ++k) rows[k] = pixels + wrap(y + k - 2, height) * n;
    std::uint8_t* out = dst + y * n;
    std::uint8_t* inner[5];
    for (int r = 0; r < 5; ++r) inner[r] = sorted[r] + pad;
    k.sort_columns5(rows, inner, static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < pad; ++j) {  // wrapped columns -2, -1 and width, width + 1
      const std::int64_t col = j / bpp, ch = j % bpp;
      const std::int64_t left = wrap_near(col - 2, width) * bpp + ch;
      const std::int64_t right = wrap_near(width + col, width) * bpp + ch;
      for (int r = 0; r < 5; ++r) {
        sorted[r][j] = inner[r][left];
        sorted[r][pad + n + j] = inner[r][right];
      }
    }
    if (n >= 32) {
      k.rank25_row(sorted, out, static_cast<std::size_t>(n), bpp, rank);
      continue;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      std::uint8_t v[25];
      for (int g = 0; g < 5; ++g)
        for (int r = 0; r < 5; ++r) v[5 * g + r] = sorted[r][i + g * bpp];
      std::nth_element(v, v + rank - 1, v + 25);
      out[i] = v[rank - 1];
    }
  }
  release_block(buf);
  return true;
}

void median(std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t bpp,
            std::int32_t window_size) {
  std::int64_t size;
  if (!image_size(width, height, bpp, size) || bpp < 1) return;
  if (window_size == 3) {
    median3(pixels, width, height, bpp);
    return;
  }
  // Every byte of the scratch image is written, so it needs no zero fill.
  ScratchImage scratch(static_cast<std::size_t>(size), false);
  if (!scratch.ok()) return;
  const MedianKernels& k = *kernels().median;
  if ((window_size == 4 || window_size == 5) && k.rank25_row) {
    if (!rank25(pixels, scratch.data(), width, height, bpp, window_size == 5 ? 13 : 9, k)) return;
  } else {
    const std::int64_t h = window_size / 2;
    const std::uint64_t rank =
        static_cast<std::uint64_t>(std::int64_t{window_size} * window_size / 2 + 1);
    // Up to 255 the window's counts fit 16 bits and the column histograms
    // take over from the sliding one, whose cost grows with the window.
    const std::int64_t side = 2 * h + 1;
    const bool columns = k.columns && side >= 7 && side <= 255 && side <= width && side <= height;
    for (int c = 0; c < bpp; ++c) {
      const Plane plane{pixels + c, width, height, bpp, std::int64_t{width} * bpp};
      const bool done = columns ? k.columns(plane.base, width, height, bpp, plane.stride,
                                                      scratch.data() + c, h, static_cast<unsigned>(rank))
                                : rank_filter(plane, scratch.data() + c, h, rank);
      if (!done) return;
    }
  }
  std::memcpy(pixels, scratch.data(), static_cast<std::size_t>(size));
}

}  // namespace
}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxMedianFilter(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                  std::int32_t bytesPerPixel, std::int32_t windowSize) {
  if (!pixels) return;
  if (bytesPerPixel > 3) {
    depth_warning(kNo32Bit);
    return;
  }
  if (bytesPerPixel == 0) bytesPerPixel = 3;
  if (windowSize < 3) return;
  median(pixels, width, height, bytesPerPixel, windowSize);
}

void TAVRELO_CALL gfxMedianFilter8Bit(std::uint8_t* pixels, std::int32_t width,
                                      std::int32_t height, std::int32_t windowSize) {
  if (!pixels || windowSize < 3) return;
  median(pixels, width, height, 1, windowSize);
}

}  // extern "C"
