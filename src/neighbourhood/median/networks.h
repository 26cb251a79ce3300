// The largest windowSize the medians' rank networks take; larger windows
// go to the column histograms. The generator of the networks
// (scripts/rank-network.py) writes a program for every windowSize from 10
// up to it, and the strip scheduler splits the windows above it into
// strips of columns.
#pragma once

namespace tavrelo {

constexpr int kMostNetworkWindow = 19;

}  // namespace tavrelo
