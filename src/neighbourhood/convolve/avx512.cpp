// The convolution kernels for AVX-512 (F, BW, VL): AVX2's until a kernel
// of its own measures faster.
#include "convolve.h"

namespace tavrelo {
namespace avx512 {

using avx2::row;
using avx2::vertical_sums;
using ssse3::gather3;
using ssse3::scatter3;

TAVRELO_CONVOLVE_ROW(avx512)

}  // namespace avx512
}  // namespace tavrelo
