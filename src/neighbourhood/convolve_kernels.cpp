#include "convolve_kernels.h"

namespace tavrelo {

const ConvolveKernels kConvolveKernels[kLevels] = {
    {convolve_row_scalar, vertical_sums_scalar},
    {convolve_row_scalar, vertical_sums_scalar},
    {convolve_row_avx2, vertical_sums_avx2},
};

}  // namespace tavrelo
