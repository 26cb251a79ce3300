// Despeckle kernels over the despeckle band.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

// The band of offsets first..last with the neighbour distances. Images are
// below 2^31 bytes, so the machine word of either build holds every offset.
struct Band {
  std::ptrdiff_t first, last;  // last >= first
  std::ptrdiff_t bpp, stride;
  int tolerance;               // 128..254
};

// Eight-neighbour despeckle in place, offsets in increasing order: a
// neighbour already visited is read with its new value.
void despeckle_scalar(std::uint8_t* p, const Band& b, std::ptrdiff_t from, std::ptrdiff_t to);

// Four-neighbour test against the values on entry; results into p. The
// left, right and above neighbours come from `saved`, the bytes as they
// were on entry from offset `origin` on (those before the visited offset
// have been rewritten in p); the below neighbour and the byte itself are
// still as they were in p.
void despeckle_crude_scalar(std::uint8_t* p, const std::uint8_t* saved, std::ptrdiff_t origin,
                            const Band& b, std::ptrdiff_t from, std::ptrdiff_t to);

}  // namespace tavrelo
