// Median filters: the rank value of each channel over a wrapped window.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

// The median of nine is the median of (largest column minimum, median of
// the column medians, smallest column maximum).

// The whole 3 x 3 median of bytes from..to-1 of a row straight from its
// three source rows (no byte of the range may need a wrapped column);
// returns the first byte not done.
std::size_t median3_direct_avx2(const std::uint8_t* const rows[3], std::uint8_t* out,
                                std::size_t from, std::size_t to, int bpp);

// The same for two rows at once from four source rows: rows 1 and 2 are
// shared, so their comparisons are made once.
std::size_t median3_pair_avx2(const std::uint8_t* const rows[4], std::uint8_t* out0,
                              std::uint8_t* out1, std::size_t from, std::size_t to, int bpp);

// The 5 x 5 rank T (9 or 13) of one row. sorted[r] holds, for every byte of
// the row with 2 bpp wrapped bytes on each side, the r-th smallest of its
// column of five; the row has at least 32 bytes.
void rank25_row_avx2(const std::uint8_t* const sorted[5], std::uint8_t* out, std::size_t bytes,
                     int bpp, int rank);
// Sorts the column of five of every byte: sorted[r][i] is the r-th smallest
// of rows[0..4][i], for i in 0..bytes-1.
void sort_columns5_avx2(const std::uint8_t* const rows[5], std::uint8_t* const sorted[5],
                        std::size_t bytes);

// The rank-th smallest over the (2h + 1)-square window of every sample of
// one channel (sample (x, y) at base[y * stride + x * bpp]) into out at the
// same offsets, for 2h + 1 up to 255 and no larger than the image either
// way; false when its working memory cannot be had.
bool median_columns_avx2(const std::uint8_t* base, std::int64_t width, std::int64_t height,
                         std::int64_t bpp, std::int64_t stride, std::uint8_t* out, std::int64_t h,
                         unsigned rank);


}  // namespace tavrelo
