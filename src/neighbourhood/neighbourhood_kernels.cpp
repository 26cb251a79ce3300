/*
 * Defines constant tables of kernel pointers with one row per instruction-set level, so that the
 * level's index selects the code to run.
 */
#include "convolve_kernels.h"
#include "despeckle_kernels.h"
#include "median_kernels.h"

namespace tavrelo {

const ConvolveKernels kConvolveKernels[kLevels] = {
    {convolve_row_scalar, vertical_sums_scalar},
    {convolve_row_scalar, vertical_sums_scalar},
    {convolve_row_avx2, vertical_sums_avx2},
};

// The first two levels hold null pointers, so a caller must test an entry before calling through
// it.
const DespeckleKernels kDespeckleKernels[kLevels] = {
    {nullptr, nullptr},
    {nullptr, nullptr},
    {despeckle_avx2, despeckle_crude_avx2},
};

const MedianKernels kMedianKernels[kLevels] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {median3_direct_avx2, median3_pair_avx2, rank25_row_avx2, sort_columns5_avx2,
     median_columns_avx2},
};

}  // namespace tavrelo
