// The median filters' family (gfxMedianFilter, gfxMedianFilter8Bit):
// median.cpp drives the kernels and names no level; rows.inc holds the
// network kernels (windowSize 3 to kMostNetworkWindow, with the generated
// networks of networks.inc) and columns.inc the column histograms (larger
// windows, histogram.h), both written once over a level's vectors; each
// level with kernels of its own has its file (sse2.cpp, ssse3.cpp,
// avx2.cpp, avx512.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../frame/entries.h"
#include "histogram.h"
#include "networks.h"

namespace tavrelo {

// Rows narrower than this go through temporary rows of this size.
constexpr std::size_t kMedianMinRowBytes = 64;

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
// whatever stack the calling thread has. 32-bit x86, short of registers
// for their address, keeps them in the kernel's frame instead, in smaller
// chunks (rows.inc): frames of up to about 34 KB there.
constexpr std::size_t kMedianRowsWork = 40 << 10;

// windowSize 10 to kMostNetworkWindow (networks.h): G output rows of
// (2h + 1)-square windows, the generated program of the window's size
// (networks.inc): out[j][i] over the window of rows[j .. j + 2h]. Source
// rows as for RowsJob (2h + G of them, h pixels of wrapped columns on
// either side).
struct RankJob {
  const std::uint8_t* const* rows;
  std::uint8_t* const* out;  // G of them
  std::size_t bytes;         // per row, at least kMedianMinRowBytes
  int bpp;                   // 1 to 3
  int window_size;
  std::uint8_t* work;        // kMedianRankWork bytes, 64-byte aligned, for the planes
};
constexpr std::size_t kMedianRankWork = 384 << 10;

// X(level, name, result, (parameters)) for every kernel of the family: the
// networks of windowSize 3 to 9, the separable ones up to
// kMostNetworkWindow (rank, with rank_rows, its output rows a call) and the
// column histograms.
#define TAVRELO_MEDIAN_ENTRIES(X, level)                   \
  X(level, rows3, void, (const Median3Job& job))           \
  X(level, rows4, void, (const RowsJob& job))              \
  X(level, rows5, void, (const RowsJob& job))              \
  X(level, rows6, void, (const RowsJob& job))              \
  X(level, rows7, void, (const RowsJob& job))              \
  X(level, rows8, void, (const RowsJob& job))              \
  X(level, rows9, void, (const RowsJob& job))              \
  X(level, rank, void, (const RankJob& job))               \
  X(level, rank_rows, int, (int window_size))              \
  X(level, histogram, void, (const HistogramJob& job))

// The table row type MedianKernels and all else the list gives (entries.h), with
// median_kernels(), the active level's row.
TAVRELO_FAMILY(TAVRELO_MEDIAN_ENTRIES, MedianKernels, median_row, median_kernels)
#define TAVRELO_MEDIAN_ROW(level) TAVRELO_LEVEL_ROW(level, TAVRELO_MEDIAN_ENTRIES, MedianKernels, median_row)

}  // namespace tavrelo
