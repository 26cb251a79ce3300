// The largest windowSize the medians' rank networks take at each level;
// larger windows go to the column histograms. Measured per level on
// photographs at 1 and 3 bytes per pixel, one thread, against the column
// histograms of the same build (bench/median_sweep.cpp): the windows up to
// a level's limit are faster through its networks. The generator of the
// networks (scripts/rank-network.py) writes a program for every windowSize
// from 10 up to kMostNetworkWindow, the largest limit; a level's unit
// compiles only the programs up to its own.
#pragma once

#include "../../frame/dispatch.h"

namespace tavrelo {

constexpr int kMostNetworkWindow = 19;

// SSE2 and SSSE3 take SSE2's networks. 32-bit x86, short of registers,
// runs SSE2's and SSSE3's column histograms of windows 13 to 15 at 1.4 to
// 3 times its networks' time (the 32-bit DLL, which missed its level
// ratios with 12): there they keep the networks up to 17.
constexpr int most_network_window(Level level) {
  switch (level) {
    case Level::Sse2:
    case Level::Ssse3:
#if defined(__i386__)
      return 17;
#else
      return 12;
#endif
    case Level::Avx2:
      return 15;
    case Level::Avx512:
      return 19;
  }
  return 9;
}

#define TAVRELO_NETWORK_LIMIT(Enum, name, flags, runs, ...)                                         \
  static_assert(most_network_window(Level::Enum) >= 9 && most_network_window(Level::Enum) <= kMostNetworkWindow, \
                "a level's networks lie within the generated ones");
TAVRELO_LEVELS(TAVRELO_NETWORK_LIMIT, )
#undef TAVRELO_NETWORK_LIMIT

}  // namespace tavrelo
