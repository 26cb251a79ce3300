// The largest windowSize the medians' rank networks take at each level;
// larger windows go to the column histograms. Measured per level on
// photographs at 1 and 3 bytes per pixel, one thread, against the column
// histograms of the same build (bench/median_sweep.cpp): the windows up to
// a level's limit are faster through its networks. The generator of the
// networks (scripts/rank-network.py) writes a program for every windowSize
// from 10 up to kMostNetworkWindow, the largest limit; a level's unit
// compiles only the programs up to its own.
#pragma once

#include "../../frame/cpu.h"
#include "../../frame/dispatch.h"

namespace tavrelo {

constexpr int kMostNetworkWindow = 19;

// Measured (ns per pixel, networks against column histograms): AVX-512
// wins through 19; AVX2 through 17 (5 to 15 % at 16 and 17, 30 % slower
// at 18); SSE2 at 1 byte per pixel loses 10 to 20 % from 14, but at 3
// bytes the histograms' wider counts from 16 cost 1.5 times its networks,
// and in 32-bit code its histograms of 13 to 15 cost 1.4 to 3 times: 17
// loses least. SSSE3 takes SSE2's networks.
constexpr int most_network_window(Level level) {
  switch (level) {
    case Level::Sse2:
    case Level::Ssse3:
      return 17;
    case Level::Avx2:
      return 17;
    case Level::Avx512:
      return 19;
  }
  return 9;
}

// The most_network_window of the level the library takes on this
// processor: the best it runs, capped by TAVRELO_ISA as the library caps
// it. For hosts that split a call by the kernels the library will run
// (the library's exports are its operations alone).
inline int chosen_network_window() {
  return most_network_window(capped_level(static_cast<Level>(levels_run() - 1)));
}

#define TAVRELO_NETWORK_LIMIT(Enum, name, flags, runs, ...)                                         \
  static_assert(most_network_window(Level::Enum) >= 9 && most_network_window(Level::Enum) <= kMostNetworkWindow, \
                "a level's networks lie within the generated ones");
TAVRELO_LEVELS(TAVRELO_NETWORK_LIMIT, )
#undef TAVRELO_NETWORK_LIMIT

}  // namespace tavrelo
