/*
 * Plain loops for table lookups and clamped additions on bytes, whole or strided, and the table
 * preparation for shuffle lookups. All but the last work in place.
 */
#include "lut.h"

#include "../frame/image.h"

namespace tavrelo {

void apply_table_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void apply_table_strided_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table,
                                int period, int width) {
  const std::size_t p = static_cast<std::size_t>(period), w = static_cast<std::size_t>(width);
  for (std::size_t start = 0; start < count; start += p) {
    // The last period may be cut short by count, so its end is clipped.
    const std::size_t end = start + w < count ? start + w : count;
    for (std::size_t i = start; i < end; ++i) bytes[i] = table[bytes[i]];
  }
}

void add_clamped_scalar(std::uint8_t* bytes, std::size_t count, int offset) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = clamp_to_byte(bytes[i] + offset);
  }
}

void add_clamped_strided_scalar(std::uint8_t* bytes, std::size_t count, int offset, int period,
                                int width, int phase) {
  // phase must start below period: the wrap tests for equality only.
  for (std::size_t i = 0; i < count; ++i) {
    if (phase < width) bytes[i] = clamp_to_byte(bytes[i] + offset);
    if (++phase == period) phase = 0;
  }
}

// Within each half the XORs telescope: for x = 37, slices 0, 1 and 2 at j = 5 give table[5] ^
// (table[21] ^ table[5]) ^ (table[37] ^ table[21]) = table[37]. Slices 0 and 8 hold plain table
// bytes, so each half starts afresh.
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

}  // namespace tavrelo
