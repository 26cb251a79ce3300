#include <immintrin.h>

#include "convolve_kernels.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
#include "convolve_vector.inc"
}  // namespace

void row(Kernel k, const RowJob& job) { row_v<V>(k, job); }

void vertical_sums(const std::uint8_t* const rows[5], std::size_t bytes, std::int16_t* v3) {
  vertical_sums_v<V>(rows, bytes, v3);
}

}  // namespace avx2
}  // namespace tavrelo
