#include "despeckle_kernels.h"

namespace tavrelo {

const DespeckleKernels kDespeckleKernels[kLevels] = {
    {nullptr, nullptr},
    {nullptr, nullptr},
    {despeckle_avx2, despeckle_crude_avx2},
};

}  // namespace tavrelo
