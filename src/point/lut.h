// Applying a 256-entry byte table to a run of bytes: the inner loop of every
// point operation whose result depends on the byte alone. The plain loops
// here finish what the vector kernels leave over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "point_kernels.h"

namespace tavrelo {

void apply_table_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table);
// The table on the bytes i with i % period < width.
void apply_table_strided_scalar(std::uint8_t* bytes, std::size_t count, const ByteTable& table,
                                int period, int width);

// bytes[i] = clamp(bytes[i] + offset) for an offset in -255..255: the same
// bytes as the table of that sum, with saturating byte arithmetic.
void add_clamped_scalar(std::uint8_t* bytes, std::size_t count, int offset);
// The same on the bytes i with (phase + i) % period < width.
void add_clamped_strided_scalar(std::uint8_t* bytes, std::size_t count, int offset, int period,
                                int width, int phase = 0);

// The table as 16 slices of 16 bytes for shuffle lookups. For a byte x below
// 128, XOR over slices i = 0..(x >> 4) of slice[i][x & 15] is table[x]; the
// slices 8..15 do the same for x - 128. With signed saturating steps of 16
// down from x, a shuffle picks slice i exactly for those slices, and
// returns 0 for all others (bit 7 set).
void shuffle_slices(const ByteTable& table, std::uint8_t slices[16][16]);

}  // namespace tavrelo
