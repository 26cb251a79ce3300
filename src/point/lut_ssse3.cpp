/*
 * Runs the sliced table lookup on the V of simd128.h; its shuffles need the SSSE3 instructions
 * this level guarantees.
 */
#include <tmmintrin.h>

#include <cstring>

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {
namespace ssse3 {
namespace {
#include "../frame/simd128.h"
#include "point_vector.inc"
}  // namespace

void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  apply_table_sliced<V>(bytes, count, table);
}

}  // namespace ssse3
}  // namespace tavrelo
