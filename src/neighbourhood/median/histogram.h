// The column-histogram median's view of the image (columns.inc): one pass
// down the rows of the image, or of its columns taken as rows, each output
// row written into the image as soon as it is made. The source rows that a
// later step still needs once their row has been overwritten are kept
// aside first: those needed a few steps later in a ring of the latest
// rows, those needed only by the last steps (the window wrapping round)
// in a block of the first rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>  // (columns.inc)

#include "column_layout.h"

namespace tavrelo {

class HistogramRows {
 public:
  // Rows of `width` samples of `bpp` bytes: the image's own rows, or with
  // `transposed` its columns, row r being column r (the caller's
  // `stride` bytes between its rows). ring and first hold ring_rows and
  // first_rows rows; a transposed pass has three more rows, `gathered`.
  HistogramRows(std::uint8_t* pixels, std::size_t stride, std::int32_t width, int bpp, bool transposed,
                std::uint8_t* ring, std::int32_t ring_rows, std::uint8_t* first, std::int32_t first_rows,
                std::uint8_t* gathered)
      : pixels_(pixels),
        stride_(stride),
        bytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp)),
        width_(width),
        bpp_(bpp),
        transposed_(transposed),
        ring_(ring),
        ring_rows_(ring_rows),
        first_(first),
        first_rows_(first_rows),
        gathered_{gathered, gathered + bytes_, gathered + 2 * bytes_} {}

  // Row r as the caller gave it, valid at samples [k0, k1); `which` (0 or
  // 1) keeps two gathered rows apart.
  const std::uint8_t* image_row(std::int32_t r, int which, std::int32_t k0, std::int32_t k1) {
    if (!transposed_) return pixels_ + static_cast<std::size_t>(r) * stride_;
    std::uint8_t* g = gathered_[which];
    const std::uint8_t* p = pixels_ + static_cast<std::size_t>(k0) * stride_ + static_cast<std::size_t>(r) * bpp_;
    for (std::int32_t k = k0; k < k1; ++k, p += stride_) std::memcpy(g + static_cast<std::size_t>(k) * bpp_, p, bpp_);
    return g;
  }

  // Output row y is next: its source is kept aside where a later step needs
  // it; returns where the row's results go.
  std::uint8_t* begin(std::int32_t y) {
    step_ = y;
    if (ring_rows_ > 0 || y < first_rows_) {
      const std::uint8_t* src = image_row(y, 0, 0, width_);
      if (ring_rows_ > 0) std::memcpy(ring_ + static_cast<std::size_t>(ring_at_) * bytes_, src, bytes_);
      if (y < first_rows_) std::memcpy(first_ + static_cast<std::size_t>(y) * bytes_, src, bytes_);
    }
    return transposed_ ? gathered_[2] : pixels_ + static_cast<std::size_t>(y) * stride_;
  }

  // Source row r while output row y of begin() is made.
  const std::uint8_t* row(std::int32_t r, int which) {
    if (r > step_) return image_row(r, which, 0, width_);
    const std::int32_t back = step_ - r;
    if (back < ring_rows_) {
      const std::int32_t at = ring_at_ - back;
      return ring_ + static_cast<std::size_t>(at < 0 ? at + ring_rows_ : at) * bytes_;
    }
    return first_ + static_cast<std::size_t>(r) * bytes_;
  }

  // Output row y of begin() is complete.
  void end() {
    if (transposed_) {
      std::uint8_t* p = pixels_ + static_cast<std::size_t>(step_) * bpp_;
      const std::uint8_t* g = gathered_[2];
      for (std::int32_t k = 0; k < width_; ++k, p += stride_) std::memcpy(p, g + static_cast<std::size_t>(k) * bpp_, bpp_);
    }
    if (ring_rows_ > 0 && ++ring_at_ == ring_rows_) ring_at_ = 0;
  }

 private:
  std::uint8_t* pixels_;
  std::size_t stride_, bytes_;
  std::int32_t width_;
  int bpp_;
  bool transposed_;
  std::uint8_t* ring_;
  std::int32_t ring_rows_;
  std::uint8_t* first_;
  std::int32_t first_rows_;
  std::uint8_t* gathered_[3];
  std::int32_t step_ = -1, ring_at_ = 0;  // ring place of row step_
};

// The histogram of one channel of one column over the window's rows, and
// of the whole window, as running counts (columns.inc): 256 fine bins and
// 16 coarse ones of 16 values each. A column's `zero` stays 0: the count
// below a first segment or a segment's first value.
template <class ColT>
struct alignas(16) MedianColumn {
  ColT fine[256];
  ColT coarse[16];
  ColT zero[16];
};
template <class KerT>
struct alignas(64) MedianWindow {
  KerT coarse[16];
  KerT fine[256];
  std::int32_t stamp[16];      // the step at which each fine segment was last brought up to date
  std::int32_t coarse_stamp;  // and the coarse counts
  // On short rows, the window at a row's first step, carried from the row
  // before, and its median followed in the counts under it and up to it
  // (first_v -1: not followed).
  KerT first_coarse[16];
  KerT first_fine[256];
  std::int64_t first_lo, first_hi;
  std::int32_t first_v;
};

// Plain counts of the samples that every window of a row shares when the
// window is wider than the row (columns.inc): per channel the image's
// histogram and that of the rows the window covers once, with their 16
// segments' totals (those of the run kept on short rows only).
struct MedianBackground {
  std::uint32_t all[256], all_segments[16];
  std::uint32_t run[256], run_segments[16];
};

// The rank-th smallest over the (2h + 1)-square wrapped window of every
// sample of the rows, written back through them. A window of W samples
// along an axis of n covers every index q = W / n times and a run of
// W mod n indices once more. Counts of columns are count_bytes wide and
// those of windows twice as wide: 1 for windows up to 255, 2 up to 65535,
// 4 beyond; count_bytes 0 is 8-bit counts for both, for windows up to 15.
// The window's run across the row is never empty.
struct HistogramJob {
  HistogramRows* rows;
  std::int32_t width, height, bpp;  // of the rows: samples per row, rows
  std::int64_t half;                // h
  std::uint64_t rank;               // 1 .. (2h + 1)^2
  int count_bytes;
  void* columns;     // column_slots(width) x bpp MedianColumn, as the level lays them
  void* table;       // 2 width pointers
  void* windows;     // bpp MedianWindow, then bpp MedianBackground, 64-byte aligned
};

// The pass a call of the column histograms takes for this image and window
// (tests): down the columns or the rows, whole periods across, a
// histogram per output of narrow rows or the columns' walk, the rows kept
// aside, the block it asks for first.
struct HistogramPassInfo {
  bool transposed, periods, narrow;
  std::int32_t ring, first;
  std::size_t bytes;
};
HistogramPassInfo histogram_pass(std::int32_t width, std::int32_t height, std::int32_t bpp, std::int32_t window_size);

}  // namespace tavrelo
