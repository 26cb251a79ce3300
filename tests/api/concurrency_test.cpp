// Every image operation on many threads at once, each on its own buffer,
// gives the bytes it gives alone; depth warnings from many threads at once
// are each shown once.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "../support/images.h"
#include "../support/warning_spy.h"
#include "tavrelo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kW = 40, kH = 23;

const std::vector<std::function<void(std::uint8_t*, std::uint8_t*)>>& operations() {
  static const std::vector<std::function<void(std::uint8_t*, std::uint8_t*)>> ops = {
      [](std::uint8_t* p, std::uint8_t*) { const float g = 2.2f; gfxGamma(&g, p, kW, kH, 3); },
      [](std::uint8_t* p, std::uint8_t*) { const float c = 1.5f; gfxContrast(&c, p, kW, kH, 3); },
      [](std::uint8_t* p, std::uint8_t*) { gfxBrightness(-20, p, kW, kH, 3); },
      [](std::uint8_t* p, std::uint8_t*) { const float s = 0.7f; gfxWindow(&s, 9, p, kW, kH, 3); },
      [](std::uint8_t* p, std::uint8_t*) { gfxGrayscale(p, kW, kH, 3, 1); },
      [](std::uint8_t* p, std::uint8_t*) { gfxMonoThreshold(p, kW, kH, 3, -90); },
      [](std::uint8_t* p, std::uint8_t* t) { gfxCopyTo8Bit(t, p, kW, kH, 3); },
      [](std::uint8_t* p, std::uint8_t*) { GFXBASICTEMPLATE(p, kW, kH, 3, 0); },
      [](std::uint8_t* p, std::uint8_t*) { gfxDespeckle(p, kW, kH, 3, 130); },
      [](std::uint8_t* p, std::uint8_t*) { gfxDespeckleCrude(p, kW, kH, 3, 130); },
      [](std::uint8_t* p, std::uint8_t*) { gfxSharpen(p, kW, kH, 3, 2); },
      [](std::uint8_t* p, std::uint8_t*) { gfxBlur(p, kW, kH, 3, 2); },
      [](std::uint8_t* p, std::uint8_t*) { gfxMedianFilter(p, kW, kH, 3, 5); },
      [](std::uint8_t* p, std::uint8_t*) { gfxMedianFilter8Bit(p, 3 * kW, kH, 3); },
  };
  return ops;
}

// Runs every operation in turn on fresh copies; returns all results.
Bytes run_all(const Bytes& img) {
  Bytes out;
  for (const auto& op : operations()) {
    Bytes p = img, t(kW * kH, 0);
    op(p.data(), t.data());
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

TEST(Concurrency, OperationsOnManyThreadsAtOnce) {
  const Bytes img = test::random_bytes(kW * kH * 3, 31);
  const Bytes alone = run_all(img);
  constexpr int kThreads = 8;
  std::vector<Bytes> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) got[i] = run_all(img);
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[i], alone) << "thread " << i;
}

TEST(Concurrency, DepthWarningsFromManyThreads) {
  test::WarningSpy spy;
  constexpr int kThreads = 8, kEach = 20;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([] {
      Bytes p(16, 7);
      const float g = 2.0f;
      for (int k = 0; k < kEach; ++k) gfxGamma(&g, p.data(), 2, 2, 4);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(spy.count(), kThreads * kEach);
  EXPECT_EQ(spy.last().text, "No support for 32-bit bitmap images... Exiting");
}

}  // namespace
