#include "point_kernels.h"

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {

const PointKernels kPointKernels[kLevels] = {
    {apply_table_scalar, add_clamped_scalar, grey_pixels3_scalar, threshold_run_scalar,
     copy_channel0_scalar, template_pass_scalar},
    {apply_table_ssse3, add_clamped_scalar, grey_pixels3_scalar, threshold_run_scalar,
     copy_channel0_scalar, template_pass_scalar},
    {apply_table_avx2, add_clamped_avx2, grey_pixels3_avx2, threshold_run_avx2,
     copy_channel0_avx2, template_pass_avx2},
};

}  // namespace tavrelo
