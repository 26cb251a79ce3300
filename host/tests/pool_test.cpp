// The pool as the command uses it: jobs (one file each) whose calls split
// into strips on the same workers, calls from many threads at once, and a
// call that finishes on its own thread while every other worker is busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "../../tests/support/images.h"
#include "strips.h"

namespace {

using namespace tavrelo::host;

// Owns the bytes that a Call points into, so an Image has to stay alive, with its vector
// unresized, until the call on it has returned.
struct Image {
  int w, h;
  Op op;
  int param;
  std::vector<std::uint8_t> pixels;
};

// Takes the image by reference because the operation rewrites im.pixels in place. The target is
// null, as no test here uses the one operation that writes to a separate buffer.
Call call_on(Image& im) { return Call{im.op, 1.3f, im.param, im.pixels.data(), im.w, im.h, 3, nullptr}; }

// Takes its Image by value: the library filters the copy, and the caller's pixels are still the
// unfiltered input for the pooled run.
std::vector<std::uint8_t> whole(Image im) {
  tavrelo::host::call_library(call_on(im));
  return im.pixels;
}

Image image(int w, int h, Op op, int param, std::uint64_t seed) {
  return {w, h, op, param, test::random_bytes(static_cast<std::size_t>(w) * h * 3, seed)};
}

TEST(ConcurrencyPool, BatchOfJobsSplitsTheLargeFileOnTheSameWorkers) {
  std::vector<Image> images;
  for (int i = 0; i < 11; ++i) images.push_back(image(20 + i, 15 + 2 * i, i % 2 ? Op::Blur : Op::MedianFilter, 3, i));
  // Lands at index 3, which the check on strips[3] relies on. It holds 400 * 300 * 3 = 360000
  // bytes, while the small images hold 900 to 3150, each below the 4096-byte minimum strip.
  images.insert(images.begin() + 3, image(400, 300, Op::MedianFilter, 9, 77));
  std::vector<std::vector<std::uint8_t>> want;
  for (const Image& im : images) want.push_back(whole(im));
  // Sized before any job starts, so each job writes its own element and no lock is needed.
  std::vector<unsigned> strips(images.size());
  {
    Pool pool(3);
    for (std::size_t i = 0; i < images.size(); ++i) {
      // The index is copied because the loop moves on while jobs run; everything else is captured
      // by reference and outlives wait().
      pool.submit([&, i] {
        Options o;
        o.min_strip_bytes = 4096;
        strips[i] = tavrelo::host::run(&pool, call_on(images[i]), o).strips;
      });
    }
    pool.wait();
    for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].pixels, want[i]) << i;
  }
  EXPECT_GE(strips[3], 3u);  // the large one on every worker
}

TEST(ConcurrencyPool, CallFinishesWhileEveryOtherWorkerIsBusy) {
  Pool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocked;
  pool.submit([&] {
    blocked.set_value();
    released.wait();
  });
  // Holds the test until the first job really occupies a worker, which leaves one worker for the
  // call under test.
  blocked.get_future().wait();
  Image im = image(50, 40, Op::MedianFilter, 5, 5);
  const auto want = whole(im);
  std::promise<unsigned> done;
  pool.submit([&] {
    Options o;
    o.strips = 8;
    done.set_value(tavrelo::host::run(&pool, call_on(im), o).strips);
  });
  auto strips = done.get_future();
  // A bounded wait, so a call that needs the blocked worker fails the test instead of hanging it.
  ASSERT_EQ(strips.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(strips.get(), 8u);
  EXPECT_EQ(im.pixels, want);
  // Has to come before wait(), which would otherwise wait for a job that is itself waiting for
  // this promise.
  release.set_value();
  pool.wait();
}

TEST(ConcurrencyPool, ManyCallersShareOnePool) {
  Pool pool(3);
  std::vector<Image> images;
  const Op ops[] = {Op::MedianFilter, Op::Blur, Op::Gamma, Op::DespeckleCrude, Op::Sharpen, Op::BasicTemplate};
  for (int i = 0; i < 12; ++i) images.push_back(image(37 + i, 29 + i, ops[i % 6], 3 + i % 2, 100 + i));
  std::vector<std::vector<std::uint8_t>> want;
  for (const Image& im : images) want.push_back(whole(im));
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      // Caller t takes images t, t + 4 and t + 8, so no two threads touch the same pixels; only
      // the pool is shared.
      for (std::size_t i = t; i < images.size(); i += 4) {
        Options o;
        // Gives 2 to 6 strips: image 4 asks for 6, image 5 for 2 again.
        o.strips = 2 + static_cast<unsigned>(i % 5);
        tavrelo::host::run(&pool, call_on(images[i]), o);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].pixels, want[i]) << i;
}

TEST(ConcurrencyPool, WithoutWorkers) {
  Pool pool(0);
  Image im = image(30, 20, Op::Sharpen, 2, 9);
  const auto want = whole(im);
  std::atomic<bool> ran{false};
  pool.submit([&] {  // no worker: at once, on this thread
    Options o;
    o.strips = 4;
    EXPECT_EQ(tavrelo::host::run(&pool, call_on(im), o).strips, 4u);
    ran = true;
  });
  // Checked before wait(), so it holds only if submit() itself ran the job.
  EXPECT_TRUE(ran);
  pool.wait();
  EXPECT_EQ(im.pixels, want);
  pool.grow(2);
  EXPECT_EQ(pool.threads(), 2u);
}

}  // namespace
