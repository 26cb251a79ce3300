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

// Without byte shuffles: a machine word of bytes read at once, each of its
// bytes looked up and stored on its own (stores are cheaper than putting
// the word back together). The table is copied first, so that the compiler
// knows the stores do not change it.
void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  using Word = std::size_t;
  constexpr std::size_t kWord = sizeof(Word);
  ByteTable t;
  std::memcpy(t, table, sizeof t);
  std::size_t i = 0;
  for (; i + kWord <= count; i += kWord) {
    Word w;
    std::memcpy(&w, bytes + i, kWord);
    for (std::size_t k = 0; k < kWord; ++k) bytes[i + k] = t[(w >> (8 * k)) & 0xFF];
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
