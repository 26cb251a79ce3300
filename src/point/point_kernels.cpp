/*
 * Gathers the kernels into one constant table with a row per level: SSE2, SSSE3, AVX2.
 */
#include "point_kernels.h"

namespace tavrelo {

// The initializers are positional, so each row must keep the field order of PointKernels.
const PointKernels kPointKernels[kLevels] = {
    {sse2::apply_table, sse2::add_clamped, sse2::add_clamped_strided, sse2::grey_pixels3,
     sse2::threshold_run, sse2::copy_channel0, sse2::template_pass},
    {ssse3::apply_table, sse2::add_clamped, sse2::add_clamped_strided, ssse3::grey_pixels3,
     sse2::threshold_run, ssse3::copy_channel0, sse2::template_pass},
    {avx2::apply_table, avx2::add_clamped, avx2::add_clamped_strided, avx2::grey_pixels3,
     avx2::threshold_run, avx2::copy_channel0, avx2::template_pass},
};

}  // namespace tavrelo
