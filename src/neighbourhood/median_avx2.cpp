// The median network kernels for AVX2: 32 bytes a vector.
#include <immintrin.h>

#include <cstring>

#include "median_kernels.h"

namespace tavrelo {
namespace avx2 {
namespace {

using vec = __m256i;
constexpr std::size_t kVec = 32;
inline vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(std::uint8_t* p, vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline vec lo(vec a, vec b) { return _mm256_min_epu8(a, b); }
inline vec hi(vec a, vec b) { return _mm256_max_epu8(a, b); }

}  // namespace

#include "median_rows.inc"

}  // namespace avx2
}  // namespace tavrelo
