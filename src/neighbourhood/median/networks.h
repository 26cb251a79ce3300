// The largest windowSize the medians' rank networks take; larger windows
// go to the column histograms. Measured on photographs and noise at 1 and
// 3 bytes per pixel: the networks are faster up to windowSize 19 (0.7 to
// 0.85 of the histograms' time there), slower from 20 or 21. The generator of the networks
// (scripts/rank-network.py) writes a program for every windowSize from 10
// up to it, and the strip scheduler splits the windows above it into
// strips of columns.
#pragma once

namespace tavrelo {

constexpr int kMostNetworkWindow = 19;

}  // namespace tavrelo
