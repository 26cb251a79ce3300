#include <emmintrin.h>

#include <cstring>

#include "channel.h"
#include "grey.h"
#include "lut.h"

namespace tavrelo {
namespace sse2 {
namespace {
#include "../frame/simd128.h"
#include "point_vector.inc"
}  // namespace

// Without byte shuffles: eight bytes read at once, looked up, and put back
// together as two 32-bit halves, each in a short tree of shifts (which
// 32-bit code has the registers for), for one store. The table is copied
// first, so that the compiler knows the stores do not change it.
void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  ByteTable t;
  std::memcpy(t, table, sizeof t);
  auto four = [&t](std::uint32_t w) {
    const std::uint32_t low = t[w & 0xFF] | std::uint32_t{t[(w >> 8) & 0xFF]} << 8;
    const std::uint32_t high = t[(w >> 16) & 0xFF] | std::uint32_t{t[w >> 24]} << 8;
    return low | high << 16;
  };
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint32_t w[2];
    std::memcpy(w, bytes + i, 8);
    const std::uint32_t r[2] = {four(w[0]), four(w[1])};
    std::memcpy(bytes + i, r, 8);
  }
  apply_table_scalar(bytes + i, count - i, table);
}

void add_clamped(std::uint8_t* bytes, std::size_t count, int offset) {
  add_clamped_v<V>(bytes, count, offset);
}

void add_clamped_strided(std::uint8_t* bytes, std::size_t count, int offset, int period,
                         int width) {
  add_clamped_strided_v<V>(bytes, count, offset, period, width);
}

}  // namespace sse2
}  // namespace tavrelo
