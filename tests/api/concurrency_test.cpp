// Every image operation on many threads at once, each on its own buffer,
// gives the bytes it gives alone, and so it does on a thread with a small
// stack; depth warnings from many threads at once are each shown once.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "../support/images.h"
#include "../support/operations.h"
#include "../support/small_stack.h"
#include "../support/warning_spy.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kW = 40, kH = 23;

// Every path of every image operation of the library's list, in turn, on
// fresh copies; returns all results.
Bytes run_all(const Bytes& img) {
  Bytes out;
  for (const test::Operation& op : test::operations()) {
    if (!op.image()) continue;
    Bytes p = img, t(kW * kH, 0);
    for (const test::Variant& v : test::variants(op, p.data(), kW, kH, 3, t.data())) {
      std::copy(img.begin(), img.end(), p.begin());
      op.call(v.call);
      out.insert(out.end(), p.begin(), p.end());
      out.insert(out.end(), t.begin(), t.end());
    }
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

// Hosts give worker threads small stacks: every path of every operation
// fits 64 KiB (where 32-bit x86 keeps the median networks' planes in the
// kernels' frames).
TEST(Concurrency, OperationsOnAThreadWithASmallStack) {
  for (const test::Operation& op : test::operations()) {
    if (!op.image()) continue;
    const Bytes img = test::random_bytes(kW * kH * 3, 41);
    Bytes p = img, t(kW * kH, 0);
    for (const test::Variant& v : test::variants(op, p.data(), kW, kH, 3, t.data())) {
      std::copy(img.begin(), img.end(), p.begin());
      op.call(v.call);
      const Bytes want = p, want_target = t;
      std::copy(img.begin(), img.end(), p.begin());
      ASSERT_TRUE(test::run_on_small_stack([&] { op.call(v.call); })) << "no thread of " << test::kSmallStack << " bytes";
      EXPECT_EQ(p, want) << v.label;
      EXPECT_EQ(t, want_target) << v.label;
    }
  }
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
