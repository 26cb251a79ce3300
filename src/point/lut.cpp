#include "lut.h"

#include "../frame/cpu.h"

namespace tavrelo {

void apply_table_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void add_clamped_scalar(std::uint8_t* bytes, std::size_t count, int offset) {
  for (std::size_t i = 0; i < count; ++i) {
    const int v = bytes[i] + offset;
    bytes[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void add_clamped(std::uint8_t* bytes, std::size_t count, int offset) {
  if (isa() == Isa::Avx2)
    add_clamped_avx2(bytes, count, offset);
  else
    add_clamped_scalar(bytes, count, offset);
}

void shuffle_slices(const ByteTable& table, std::uint8_t slices[16][16]) {
  for (int j = 0; j < 16; ++j) {
    for (int half = 0; half < 2; ++half) {
      int first = half * 8;
      slices[first][j] = table[16 * first + j];
      for (int i = first + 1; i < first + 8; ++i)
        slices[i][j] = static_cast<std::uint8_t>(table[16 * i + j] ^ table[16 * (i - 1) + j]);
    }
  }
}

void apply_table(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  switch (isa()) {
    case Isa::Avx2: apply_table_avx2(bytes, count, table); break;
    case Isa::Ssse3: apply_table_ssse3(bytes, count, table); break;
    default: apply_table_scalar(bytes, count, table); break;
  }
}

}  // namespace tavrelo
