/*
 * Fills the despeckle table, whose first two levels share the SSE2 kernels.
 */
#include "despeckle_kernels.h"

namespace tavrelo {

const DespeckleKernels kDespeckleKernels[kLevels] = {
    {sse2::unchanged_blocks, sse2::crude},
    {sse2::unchanged_blocks, sse2::crude},
    {avx2::unchanged_blocks, avx2::crude},
};

}  // namespace tavrelo
