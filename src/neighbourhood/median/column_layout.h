// Where the counts of the column histograms lie (columns.inc). Every
// channel of every column has 18 runs of 16 counts: its 16 fine segments,
// its coarse counts and 16 zeros; a layout places them, as offsets in
// counts from the column's first (channel 0, fine 0):
//   kSegment  from a segment (or the coarse run, or the zeros) to the next
//   kChannel  from a channel's counts to the next channel's
//   at(k, B)  from the first column's counts to column k's
//   fine(v)   from a channel's counts to its fine count v
// The coarse counts lie at 16 kSegment, the zeros at 17 kSegment.
#pragma once

#include <cstddef>

namespace tavrelo {

// Each channel of each column in one piece (MedianColumn), the columns one
// after another.
struct PackedColumns {
  static constexpr std::size_t kSegment = 16;
  static constexpr std::size_t kChannel = 18 * kSegment;
  static constexpr std::size_t at(std::size_t k, int B) { return k * static_cast<std::size_t>(B) * kChannel; }
  static constexpr std::size_t fine(std::size_t v) { return v; }
};

// Tiles of N columns, each channel's counts in a tile segment by segment:
// the same segment (and the coarse counts) of neighbouring columns lie
// side by side, so that the walk along a row, which reads the coarse
// counts and a few segments of every column, and the columns' moves,
// which mostly hit the segments around the median, use whole cache lines
// and stream through memory.
template <std::size_t N>
struct TiledColumns {
  static constexpr std::size_t kTile = N;
  static constexpr std::size_t kSegment = 16 * N;
  static constexpr std::size_t kChannel = 18 * kSegment;
  static constexpr std::size_t at(std::size_t k, int B) {
    return k / N * static_cast<std::size_t>(B) * kChannel + k % N * 16;
  }
  static constexpr std::size_t fine(std::size_t v) { return (v >> 4) * kSegment + (v & 15); }
};

// The tile of the 16-bit counts' tiled layout, and the columns a row of
// `width` has room for: whole tiles where a level lays them tiled.
constexpr std::size_t kWideTile = 32;
constexpr std::size_t column_slots(std::size_t width, std::size_t count_bytes) {
  return count_bytes == 2 ? (width + kWideTile - 1) / kWideTile * kWideTile : width;
}

}  // namespace tavrelo
