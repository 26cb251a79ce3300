// The median filters' kernels, one table per instruction-set level. Each
// level's kernels live in median_<level>.cpp (the networks) and
// median_ctmf_<level>.cpp (the column histograms), in the level's
// namespace; median.cpp drives them and names no level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../frame/dispatch.h"

namespace tavrelo {

// Rows narrower than this go through temporary rows of this size.
constexpr std::size_t kMedianMinRowBytes = 32;

// Four output rows of the 3 x 3 median: out[j][i] over the windows of
// rows[j .. j + 2], rows of `bytes` bytes without padding (the kernel
// wraps their first and last pixels). out[j] may be any of the rows: no
// byte is written before every window that reads it is done. save
// receives a copy of rows[4].
struct Median3Job {
  const std::uint8_t* rows[6];
  std::uint8_t* out[4];
  std::uint8_t* save;
  std::size_t bytes;
  int bpp;  // 1 to 3
};

// Four output rows of the (2h + 1)-square median, h = windowSize / 2, for
// windowSize 4 to 9: out[j][i] over the window of rows[j .. j + 2h]. Each
// source row is a copy with h pixels of wrapped columns before and after
// its `bytes` bytes; the outputs may be the image rows themselves, since
// no source is read from them.
struct RowsJob {
  const std::uint8_t* const* rows;  // 2h + 4 of them
  std::uint8_t* out[4];
  std::size_t bytes;   // per row, at least kMedianMinRowBytes
  int bpp;             // 1 to 3
  std::uint8_t* work;  // kMedianRowsWork bytes, 64-byte aligned, for the kernel's planes
};
// The planes of a chunk, off the stack: a kernel's frame stays small,
// whatever stack the calling thread has.
constexpr std::size_t kMedianRowsWork = 40 << 10;

// The histogram of one channel of one column of a strip over the
// window's rows, and of the whole window, as running counts
// (median_ctmf.inc): 256 fine bins and 16 coarse ones of 16 values each.
template <class ColT>
struct alignas(16) MedianColumn {
  ColT fine[256];
  ColT coarse[16];
};
template <class KerT>
struct alignas(64) MedianWindow {
  KerT coarse[16];
  KerT fine[256];
  std::int32_t stamp[16];  // the step at which each fine segment was last brought up to date
};

// The rank-th smallest over the (2h + 1)-square wrapped window of every
// byte of src, into dst (the same layout), from column histograms. Counts
// of columns are count_bytes wide and those of windows twice as wide: 1
// for windows up to 255, 2 up to 65535, 4 beyond; count_bytes 0 is 8-bit
// counts for both, for windows up to 15.
struct HistogramJob {
  const std::uint8_t* src;
  std::uint8_t* dst;
  std::int32_t width, height, bpp;
  std::int64_t half;   // h
  std::uint64_t rank;  // 1 .. (2h + 1)^2
  int count_bytes;
  // Output columns per strip. With `whole` there is one strip, and its
  // slots are the image's columns (the window walks them round); a window
  // wider than the image always takes this form.
  std::int32_t strip;
  bool whole;
  void* columns;  // slots x bpp MedianColumn, slots = width (whole) or strip + window - 1
  void* table;    // strip + window - 1 pointers (2 width with `whole`)
  void* windows;  // bpp MedianWindow; after them, for a window wider than
                  // the image, 784 bpp counts as wide as the window's
  // With `whole` and a window shorter than the image, the output may go
  // to src itself (dst == src): held is then 2h + 2 rows for the outputs
  // that cannot be written yet. Null otherwise.
  std::uint8_t* held;
};

struct MedianKernels {
  void (*rows3)(const Median3Job& job);
  void (*rows[6])(const RowsJob& job);  // windowSize 4 to 9
  void (*histogram)(const HistogramJob& job);
};

extern const MedianKernels kMedianKernels[kLevels];

namespace sse2 {
#include "median_entries.inc"
}
namespace ssse3 {
#include "median_entries.inc"
}
namespace avx2 {
#include "median_entries.inc"
}

}  // namespace tavrelo
