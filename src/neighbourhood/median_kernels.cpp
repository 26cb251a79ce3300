#include "median_kernels.h"

namespace tavrelo {

#define TAVRELO_MEDIAN_LEVEL(L)                                                              \
  {                                                                                          \
    {L::median3_pair, L::rank_pair4, L::rank_pair5, L::rank_pair6, L::rank_pair7,            \
     L::rank_pair8, L::rank_pair9},                                                          \
        L::median_histogram                                                                  \
  }

const MedianKernels kMedianKernels[kLevels] = {
    TAVRELO_MEDIAN_LEVEL(sse2),
    TAVRELO_MEDIAN_LEVEL(ssse3),
    TAVRELO_MEDIAN_LEVEL(avx2),
};

#undef TAVRELO_MEDIAN_LEVEL

}  // namespace tavrelo
