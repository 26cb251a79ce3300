// The point kernels for AVX-512 (F, BW, VL): AVX2's until a kernel of its
// own measures faster.
#include "point.h"

namespace tavrelo {
namespace avx512 {

using avx2::apply_table;
using avx2::add_clamped;
using avx2::add_clamped_strided;
using avx2::grey_pixels3;
using avx2::threshold_run;
using avx2::copy_channel0;
using avx2::template_pass;

TAVRELO_POINT_ROW(avx512)

}  // namespace avx512
}  // namespace tavrelo
