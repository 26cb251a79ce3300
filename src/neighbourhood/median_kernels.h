// The median filters' kernels, one set per instruction-set level.
#pragma once

#include "../frame/dispatch.h"
#include "median.h"

namespace tavrelo {

struct MedianKernels {
  std::size_t (*median3_direct)(const std::uint8_t* const rows[3], std::uint8_t* out,
                                std::size_t from, std::size_t to, int bpp);
  std::size_t (*median3_pair)(const std::uint8_t* const rows[4], std::uint8_t* out0,
                              std::uint8_t* out1, std::size_t from, std::size_t to, int bpp);
  void (*rank25_row)(const std::uint8_t* const sorted[5], std::uint8_t* out, std::size_t bytes,
                     int bpp, int rank);
  void (*sort_columns5)(const std::uint8_t* const rows[5], std::uint8_t* const sorted[5],
                        std::size_t bytes);
  bool (*columns)(const std::uint8_t* base, std::int64_t width, std::int64_t height,
                  std::int64_t bpp, std::int64_t stride, std::uint8_t* out, std::int64_t h,
                  unsigned rank);
};

extern const MedianKernels kMedianKernels[kLevels];

}  // namespace tavrelo
