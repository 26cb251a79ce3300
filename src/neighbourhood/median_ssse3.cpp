// The median network kernels for SSSE3: 16 bytes a vector, as for SSE2
// (a network of minima and maxima needs nothing SSSE3 adds).
#include <tmmintrin.h>

#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace ssse3 {
namespace {

#include "median_vec128.inc"

}  // namespace

#include "median_rows.inc"

}  // namespace ssse3
}  // namespace tavrelo
