// The median row-pair kernels for SSE2: 16 bytes a vector.
#include <emmintrin.h>

#include "median_kernels.h"

namespace tavrelo {
namespace sse2 {
namespace {

using vec = __m128i;
constexpr std::size_t kVec = 16;
inline vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(std::uint8_t* p, vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline vec lo(vec a, vec b) { return _mm_min_epu8(a, b); }
inline vec hi(vec a, vec b) { return _mm_max_epu8(a, b); }

}  // namespace

#include "median_rows.inc"

}  // namespace sse2
}  // namespace tavrelo
