// A block the library cannot get: its memory handler hears of it, and a
// call through the scheduler, split or whole, fails as a whole and leaves
// the image as it was. The C interface's outcomes. Linked with the
// library's objects, whose allocator the tests can make fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../src/frame/scratch.h"
#include "../../tests/support/images.h"
#include "strips.h"
#include "tavrelo.h"
#include "tavrelo_host.h"

namespace {

using namespace tavrelo::host;

// Blocks of the library after the first `granted` are refused.
std::atomic<long> granted{0};
// The test is on the count before the decrement: with granted at 3, three requests see 3, 2 and 1
// and get blocks, the fourth sees 0 and gets null, and the count then runs on below zero, so every
// later request is refused too. The count is atomic because strips on several pool threads may ask
// at once, and together they must not get more than was granted.
void* scarce(std::size_t count, std::size_t size) { return granted-- > 0 ? std::calloc(count, size) : nullptr; }

// Holds the library short of memory for one scope. The counter and the allocator are shared by the
// whole process, so two of these must not overlap. Vectors copied inside the scope use the
// standard allocator and take nothing from the count.
class Scarce {
 public:
  explicit Scarce(long blocks) {
    // Set before the allocator is installed, so that no request is judged by a count left from an
    // earlier test.
    granted = blocks;
    tavrelo::set_allocator_for_tests(&scarce);
  }
  ~Scarce() { tavrelo::set_allocator_for_tests(nullptr); }
};

// Plain fields without a lock: fit only for a handler called on one thread at a time, as in the
// test below, which calls the library directly.
struct Heard {
  int calls = 0;
  std::size_t bytes = 0;
  std::thread::id thread;
};
void hear(std::size_t bytes, void* context) {
  Heard* h = static_cast<Heard*>(context);
  // Calls add up, while bytes and thread keep only the latest refusal.
  ++h->calls;
  h->bytes = bytes;
  h->thread = std::this_thread::get_id();
}

TEST(Memory, TheHandlerHearsOfEveryRefusedBlockOnTheCallingThread) {
  const auto source = test::random_bytes(30 * 20 * 3, 1);
  Heard heard;
  tavreloSetMemoryHandler(&hear, &heard);
  {
    Scarce none(0);
    auto img = source;
    gfxMedianFilter(img.data(), 30, 20, 3, 5);
    EXPECT_EQ(img, source);
    gfxBlur(img.data(), 30, 20, 3, 1);
    gfxDespeckleCrude(img.data(), 30, 20, 3, 130);
    EXPECT_EQ(img, source);
    const float gamma = 2.0f;
    gfxGamma(&gamma, img.data(), 30, 20, 3);  // takes no block
  }
  // One refusal each from the median filter, the blur and the crude despeckle; the gamma call adds
  // none.
  EXPECT_EQ(heard.calls, 3);
  EXPECT_GT(heard.bytes, 0u);
  EXPECT_EQ(heard.thread, std::this_thread::get_id());
  // The context stays set while the handler is null, so a count still at 3 after the next refused
  // call shows that nothing was called. It also ends the use of heard before that variable goes
  // out of scope.
  tavreloSetMemoryHandler(nullptr, &heard);
  {
    Scarce none(0);
    auto img = source;
    gfxMedianFilter(img.data(), 30, 20, 3, 5);
  }
  EXPECT_EQ(heard.calls, 3);
}

// Every row of `got` is the row of `before` or of `after`.
bool rows_of(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& before,
             const std::vector<std::uint8_t>& after, std::size_t row) {
  // The row length must divide the buffer's size, or the last comparison would read past the end.
  // A row that mixes filtered and old bytes matches neither image and fails.
  for (std::size_t i = 0; i < got.size(); i += row)
    if (!std::equal(got.begin() + i, got.begin() + i + row, before.begin() + i) &&
        !std::equal(got.begin() + i, got.begin() + i + row, after.begin() + i))
      return false;
  return true;
}

TEST(Memory, ARefusedBlockFailsTheCallWithNoRowHalfDone) {
  const int w = 61, h = 47;
  const auto source = test::random_bytes(static_cast<std::size_t>(w) * h * 3, 2);
  Pool pool(3);
  // The pixels are null here because each pass below points its own copy of the call at a fresh
  // image.
  const Call calls[] = {{Op::MedianFilter, 0, 3, nullptr, w, h, 3, nullptr},
                        {Op::MedianFilter, 0, 5, nullptr, w, h, 3, nullptr},
                        {Op::MedianFilter, 0, 31, nullptr, w, h, 3, nullptr},
                        {Op::Blur, 0, 2, nullptr, w, h, 3, nullptr},
                        {Op::DespeckleCrude, 0, 130, nullptr, w, h, 3, nullptr}};
  int in_place = 0;
  for (Call c : calls) {
    auto whole = source;
    c.pixels = whole.data();
    tavrelo::host::call_library(c);
    for (unsigned strips : {1u, 6u}) {
      for (long blocks : {0L, 3L}) {
        SCOPED_TRACE(std::string(tavrelo::host::function_name(c.op)) + " " + std::to_string(c.integer) + ", " +
                     std::to_string(strips) + " strips, " + std::to_string(blocks) + " blocks granted");
        auto img = source;
        c.pixels = img.data();
        Options o;
        o.strips = strips;
        Result r;
        {
          Scarce few(blocks);
          r = tavrelo::host::run(&pool, c, o);
        }
        // A whole call granted three blocks must succeed; granted none, it goes on to the failure
        // checks like the split calls.
        if (strips == 1 && blocks > 0) {
          EXPECT_EQ(r.status, Status::Done);  // enough for the one call
          EXPECT_EQ(img, whole);
          continue;
        }
        EXPECT_EQ(r.status, Status::NoMemory);
        EXPECT_GT(r.refused, 0u);
        // With no block granted no strip can have been filtered, and through buffers nothing is
        // written back unless all strips succeed, so the image must be untouched in both cases.
        if (blocks == 0 || !r.in_place) {
          EXPECT_EQ(img, source);
        } else {
          EXPECT_TRUE(rows_of(img, source, whole, static_cast<std::size_t>(w) * 3));
          EXPECT_EQ(r.changed, img != source);
          ++in_place;
        }
      }
    }
  }
  // Keeps the in-place checks from passing merely because no call took that branch.
  EXPECT_GE(in_place, 2);
}

// Blocks refused only while many strips want one at once: the strips
// refused try again once the others are done, and the call succeeds.
std::atomic<int> refusals{0};
// The reverse of scarce: with refusals at 2, the first two requests get null and every later one
// gets a block.
void* refuse_some(std::size_t count, std::size_t size) {
  return refusals-- > 0 ? nullptr : std::calloc(count, size);
}

TEST(Memory, StripsRefusedTryAgainAlone) {
  const int w = 61, h = 47;
  const auto source = test::random_bytes(static_cast<std::size_t>(w) * h * 3, 4);
  for (int op = 0; op < 2; ++op) {
    for (int median : {3, 31}) {  // in place, and through buffers
      Call c{op ? Op::DespeckleCrude : Op::MedianFilter, 0, op ? 130 : median, nullptr, w, h, 3, nullptr};
      auto whole = source;
      c.pixels = whole.data();
      tavrelo::host::call_library(c);
      auto img = source;
      c.pixels = img.data();
      Options o;
      o.strips = 6;
      refusals = 2;
      tavrelo::set_allocator_for_tests(&refuse_some);
      // Without a pool the strips run on this thread alone, so the two refusals fall on the first
      // two requests each time.
      const Result r = tavrelo::host::run(nullptr, c, o);
      tavrelo::set_allocator_for_tests(nullptr);
      EXPECT_EQ(r.status, Status::Done);
      EXPECT_EQ(img, whole);
    }
  }
}

int host_run(const char* function, std::vector<std::uint8_t>& img, int w, int h, int bpp, int integer,
             int threads, std::string& text) {
  // The preset text shows up in the result if the call writes no warning.
  char buffer[128] = "untouched";
  const int status = tavreloHostRun(function, 2.0f, integer, nullptr, img.data(), w, h, bpp, threads,
                                    buffer, sizeof buffer);
  text = buffer;
  return status;
}

TEST(Memory, CInterfaceSaysWhatBecameOfEachCall) {
  // Sized for the deepest case, 4 bytes per pixel; the calls at 3 and 1 use only the first 18900
  // and 6300 of its 25200 bytes.
  const auto source = test::random_bytes(90 * 70 * 4, 3);
  std::string text;
  for (int threads : {1, 4}) {
    auto img = source;
    EXPECT_EQ(host_run("gfxMedianFilter", img, 90, 70, 4, 5, threads, text), TAVRELO_HOST_DEPTH);
    EXPECT_EQ(text, "No support for 32-bit bitmap images... Exiting");
    EXPECT_EQ(img, source);
    // The warning went with its call.
    EXPECT_EQ(host_run("gfxMedianFilter", img, 90, 70, 3, 5, threads, text), TAVRELO_HOST_DONE);
    EXPECT_EQ(host_run("gfxGrayscale", img, 90, 70, 1, 1, threads, text), TAVRELO_HOST_DEPTH);
    EXPECT_EQ(text, "Only 24-bit color images supported... Exiting");
    {
      Scarce none(0);
      auto before = img;
      EXPECT_EQ(host_run("gfxMedianFilter", img, 90, 70, 3, 15, threads, text), TAVRELO_HOST_NO_MEMORY);
      EXPECT_EQ(img, before);
    }
    // The call just refused now succeeds, so a refusal leaves nothing behind that would fail the
    // next call.
    EXPECT_EQ(host_run("gfxMedianFilter", img, 90, 70, 3, 15, threads, text), TAVRELO_HOST_DONE);
  }
  auto img = source;
  EXPECT_EQ(host_run("gfxInit", img, 90, 70, 3, 5, 1, text), TAVRELO_HOST_NO_SUCH_OPERATION);
  // The blur is an image operation, but this entry point takes only the two despeckle functions.
  EXPECT_EQ(tavreloHostDespeckleRows("gfxBlur", img.data(), 90, 70, 3, 130, 0, 70, nullptr, 0),
            TAVRELO_HOST_NO_SUCH_OPERATION);
  {
    Scarce none(0);
    auto before = img;
    EXPECT_EQ(tavreloHostDespeckleRows("gfxDespeckleCrude", img.data(), 90, 70, 3, 130, 0, 30, nullptr, 0),
              TAVRELO_HOST_NO_MEMORY);
    EXPECT_EQ(img, before);
  }
}

}  // namespace
