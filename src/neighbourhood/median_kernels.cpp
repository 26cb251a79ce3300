#include "median_kernels.h"

namespace tavrelo {

const MedianKernels kMedianKernels[kLevels] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {median3_direct_avx2, median3_pair_avx2, rank25_row_avx2, sort_columns5_avx2,
     median_columns_avx2},
};

}  // namespace tavrelo
