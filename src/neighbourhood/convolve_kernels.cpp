/*
 * Fills the level table, borrowing a lower level's kernels where needed.
 */
#include "convolve_kernels.h"

namespace tavrelo {

// The AVX2 row packs with SSSE3's gather3 and scatter3.
const ConvolveKernels kConvolveKernels[kLevels] = {
    {sse2::row, sse2::vertical_sums, sse2::gather3, sse2::scatter3},
    {sse2::row, sse2::vertical_sums, ssse3::gather3, ssse3::scatter3},
    {avx2::row, avx2::vertical_sums, ssse3::gather3, ssse3::scatter3},
};

}  // namespace tavrelo
