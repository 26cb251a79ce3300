// The convolutions' row kernels, one set per instruction-set level.
#pragma once

#include "../frame/dispatch.h"
#include "convolve.h"

namespace tavrelo {

struct ConvolveKernels {
  void (*row)(Kernel k, const RowJob& job);
  void (*vertical_sums)(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3,
                        std::int16_t* v5);
};

extern const ConvolveKernels kConvolveKernels[kLevels];

}  // namespace tavrelo
