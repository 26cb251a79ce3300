// The median network kernels for SSE2: 16 bytes a vector.
#include <emmintrin.h>

#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace sse2 {
namespace {

#include "median_vec128.inc"

}  // namespace

#include "median_rows.inc"

}  // namespace sse2
}  // namespace tavrelo
