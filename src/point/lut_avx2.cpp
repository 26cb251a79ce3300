/*
 * Instantiates the shared point templates with the V of simd256.h. Both includes sit in the
 * unnamed namespace, which gives this file its own internal V and templates, distinct from those
 * that other levels build from the same text.
 */
#include <immintrin.h>

#include <cstring>

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {
namespace avx2 {
namespace {
#include "../frame/simd256.h"
#include "point_vector.inc"
}  // namespace

void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  apply_table_sliced<V>(bytes, count, table);
}

void add_clamped(std::uint8_t* bytes, std::size_t count, int offset) {
  add_clamped_v<V>(bytes, count, offset);
}

void add_clamped_strided(std::uint8_t* bytes, std::size_t count, int offset, int period,
                         int width) {
  add_clamped_strided_v<V>(bytes, count, offset, period, width);
}

}  // namespace avx2
}  // namespace tavrelo
