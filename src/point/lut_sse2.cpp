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

// Without byte shuffles: eight (or four) table reads assembled into one
// machine word, one load and one store per word instead of per byte.
void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  using Word = std::size_t;
  constexpr std::size_t kWord = sizeof(Word);
  std::size_t i = 0;
  for (; i + 2 * kWord <= count; i += 2 * kWord) {
    Word a, b;
    std::memcpy(&a, bytes + i, kWord);
    std::memcpy(&b, bytes + i + kWord, kWord);
    Word ra = 0, rb = 0;
    for (std::size_t k = 0; k < kWord; ++k) {
      ra |= Word{table[(a >> (8 * k)) & 0xFF]} << (8 * k);
      rb |= Word{table[(b >> (8 * k)) & 0xFF]} << (8 * k);
    }
    std::memcpy(bytes + i, &ra, kWord);
    std::memcpy(bytes + i + kWord, &rb, kWord);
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
