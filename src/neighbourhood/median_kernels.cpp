/*
 * Builds the constant table of median kernels, one entry per instruction-set level, by naming the
 * same functions in each level's namespace.
 */
#include "median_kernels.h"

namespace tavrelo {

// The order matters: rows[k] serves windowSize k + 4, so size 7 is rows[3], and a swap would still
// compile.
#define TAVRELO_MEDIAN_LEVEL(L)                                                              \
  {                                                                                          \
    L::median_rows3,                                                                         \
        {L::median_rows4, L::median_rows5, L::median_rows6, L::median_rows7, L::median_rows8,  \
         L::median_rows9},                                                                   \
        L::median_histogram                                                                  \
  }

const MedianKernels kMedianKernels[kLevels] = {
    TAVRELO_MEDIAN_LEVEL(sse2),
    TAVRELO_MEDIAN_LEVEL(ssse3),
    TAVRELO_MEDIAN_LEVEL(avx2),
};

#undef TAVRELO_MEDIAN_LEVEL

}  // namespace tavrelo
