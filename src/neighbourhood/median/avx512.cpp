// The median kernels for AVX-512 (F, BW, VL): the networks with 64 bytes a
// vector; the column histograms of windows 16 to 255 (8-bit counts in the
// columns, 16-bit in the window) with two hot segments in one 512-bit
// vector, searched through mask compares, the other windows' AVX2's. Compiled
// twice, the networks with TAVRELO_MEDIAN_NETWORKS and the column
// histograms without (CMakeLists.txt); the row is in the networks' unit.
#include <immintrin.h>

#include <cstring>
#include <array>

#include "median.h"

namespace tavrelo {
namespace avx512 {

#if defined(TAVRELO_MEDIAN_NETWORKS)

namespace {
#include "../../frame/simd512.h"
}  // namespace

#include "rows.inc"

TAVRELO_MEDIAN_ROW(avx512)

#else

namespace {
#include "../../frame/simd256.h"
}  // namespace

#include "counts.inc"
#include "counts256.inc"

namespace {

// Windows up to 255 x 255: 8-bit counts in the columns, 16-bit in the
// window, its two hot segments in one vector.
struct Ops512 : Columns8 {
  using Vec = __m256i;
  static Vec get(const std::uint16_t* p) { return V::load(p); }
  static Vec slid(Vec acc, const std::uint8_t* in, const std::uint8_t* out) {
    return _mm256_sub_epi16(_mm256_add_epi16(acc, widen8(in)), widen8(out));
  }
  static unsigned search(Vec x, std::uint16_t rank) {
    return lowest(_mm256_cmpge_epu16_mask(x, _mm256_set1_epi16(static_cast<short>(rank))) | 0x8000u);
  }
  static constexpr unsigned kHot = 2;
  // The hot segments' counts, for each the index among the coarse counts
  // (16: none, a zero) of the count under it, and the coarse count under
  // the first as a mask (bit low - 1; none under segment 0, all before
  // the first place, so that the first step brings segments in).
  struct Hot {
    __m512i v, under;
    __mmask16 below;
  };
  static Hot get_hot(const std::uint16_t* p) { return {_mm512_loadu_si512(p), _mm512_set1_epi16(16), 0xffff}; }
  static void place(Hot& h, unsigned low) {
    const __m512i second = _mm512_set1_epi16(static_cast<short>(low)), first = _mm512_set1_epi16(low > 0 ? low - 1 : 16);
    h.under = _mm512_mask_blend_epi16(0xffff0000u, first, second);
    h.below = static_cast<__mmask16>(low > 0 ? 1u << (low - 1) : 0u);
  }
  // Whether the median lies in the hot segments (the count under them
  // below rank, their last count reaching it), and where there (`at`):
  // no search of the coarse counts.
  static bool pick(Vec coarse, Hot h, std::uint16_t rank, unsigned& at) {
    const __m512i r = _mm512_set1_epi16(static_cast<short>(rank));
    const __m512i under = _mm512_permutexvar_epi16(h.under, _mm512_maskz_inserti64x4(0xff, _mm512_setzero_si512(), coarse, 0));
    const unsigned reached = _mm512_cmpge_epu16_mask(_mm512_add_epi16(h.v, under), r);
    const unsigned low = _mm256_mask_cmpge_epu16_mask(h.below, coarse, _mm256_set1_epi16(static_cast<short>(rank)));
    at = lowest(reached | 0x80000000u);
    return (reached != 0) & (low == 0);
  }
  static void put_hot(std::uint16_t* p, Hot h) { _mm512_storeu_si512(p, h.v); }
  static Hot slid_hot(Hot h, const std::uint8_t* in, const std::uint8_t* out) {
    return {_mm512_sub_epi16(_mm512_add_epi16(h.v, _mm512_cvtepu8_epi16(V::load(in))), _mm512_cvtepu8_epi16(V::load(out))),
            h.under, h.below};
  }
  static unsigned search_hot(Hot h, unsigned index, std::uint16_t left) {
    const unsigned mask = _mm512_cmpge_epu16_mask(h.v, _mm512_set1_epi16(static_cast<short>(left)));
    return lowest((mask >> (16 * index)) | 0x8000u);
  }
};

// Windows of 256 and more: 16-bit counts in the columns, 32-bit in the
// window, 16 of them in one vector: a step's slide and search take half
// the instructions of AVX2's two vectors.
struct Ops512Wide {
  using Layout = Ops256<std::uint16_t, std::uint32_t>::Layout;
  static constexpr std::size_t kSegment = Layout::kSegment;
  using Vec = __m512i;
  static Vec get(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
  // (The masked form: GCC 12 warns of the unmasked one's undefined source.)
  static __m512i widen(const std::uint16_t* p) { return _mm512_maskz_cvtepu16_epi32(0xffff, V::load(p)); }
  static Vec slid(Vec acc, const std::uint16_t* in, const std::uint16_t* out) {
    return _mm512_sub_epi32(_mm512_add_epi32(acc, widen(in)), widen(out));
  }
  static constexpr bool kAdded = true;
  static Vec added(Vec acc, const std::uint16_t* in) { return _mm512_add_epi32(acc, widen(in)); }
  static unsigned search(Vec x, std::uint32_t rank) {
    return lowest(_mm512_cmpge_epu32_mask(x, _mm512_set1_epi32(static_cast<int>(rank))) | 0x8000u);
  }
  // One hot segment: a second one cost two loads at every step, more than
  // the searches it saved (a median that leaves its segment for one it left
  // a few steps before slides that one's counts up from there).
  static constexpr unsigned kHot = 1;
  // Its counts, in every lane the index among the coarse counts of the
  // count under it (-1 and 16: a zero), and that coarse count as a mask
  // (bit low - 1; none under segment 0, all before the first place, so
  // that the first step brings a segment in).
  struct Hot {
    __m512i a, under;
    __mmask16 below;
  };
  static Hot get_hot(const std::uint32_t* p) { return {get(p), _mm512_set1_epi32(16), 0xffff}; }
  static void place(Hot& h, unsigned low) {
    h.under = _mm512_set1_epi32(static_cast<int>(low) - 1);
    h.below = static_cast<__mmask16>(low > 0 ? 1u << (low - 1) : 0u);
  }
  // Whether the median lies in the hot segment (the count under it below
  // rank, its last count reaching it), and where there (`at`): in absolute
  // counts, the count under it taken from the coarse ones in registers (no
  // store and reload of the coarse counts at every step).
  static bool pick(Vec coarse, Hot h, std::uint32_t rank, unsigned& at) {
    const __m512i r = _mm512_set1_epi32(static_cast<int>(rank)), zero = _mm512_setzero_si512();
    const __m512i under = _mm512_permutex2var_epi32(coarse, h.under, zero);
    const unsigned reached = _mm512_cmpge_epu32_mask(_mm512_add_epi32(h.a, under), r);
    const unsigned low = _mm512_mask_cmpge_epu32_mask(h.below, coarse, r);
    at = lowest(reached | 0x80000000u);
    return (reached != 0) & (low == 0);
  }
  static void put_hot(std::uint32_t* p, Hot h) { _mm512_storeu_si512(p, h.a); }
  static Hot slid_hot(Hot h, const std::uint16_t* in, const std::uint16_t* out) { return {slid(h.a, in, out), h.under, h.below}; }
  static unsigned search_hot(Hot h, unsigned, std::uint32_t left) { return search(h.a, left); }
  static void move(std::uint16_t* column, unsigned a, unsigned b) { Ops256<std::uint16_t, std::uint32_t>::move(column, a, b); }
  // The walk's state fits the registers at three channels here, and a
  // search while following brings stale counts up to date over up to half
  // the window's columns, out of the level-1 cache: on photos, windows 256
  // to 1001 measured faster walking where medians move at one step in 16
  // to 48.
  static constexpr std::int64_t kTrackedShare = 48;
};

}  // namespace

#include "columns.inc"

// Other counts measure faster as AVX2 compiles them.
void own::histogram(const HistogramJob& job) {
  if (job.count_bytes == 1)
    columns_any<std::uint8_t, std::uint16_t, Ops512>(job);
  else if (job.count_bytes == 2)
    columns_any<std::uint16_t, std::uint32_t, Ops512Wide>(job);
  else
    avx2::histogram(job);
}

#endif

}  // namespace avx512
}  // namespace tavrelo
