// A Google Benchmark loop for operations that change their input.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

// Times f on a fresh copy of source in every iteration: the operations
// change their input. The copy itself is not timed.
template <class F>
void on_copy(benchmark::State& state, const std::vector<std::uint8_t>& source, F f) {
  std::vector<std::uint8_t> img = source;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(img.data(), source.data(), source.size());
    state.ResumeTiming();
    f(img.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace bench
