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

// Without byte shuffles: eight bytes at a time, read at once, looked up,
// put back together and stored at once. The table is copied first, so
// that the compiler knows the stores do not change it.
void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  ByteTable t;
  std::memcpy(t, table, sizeof t);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) table_eight(bytes + i, t);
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
