// The strip scheduler: one library call on many threads, with the whole
// call's bytes.
//
// The library starts no thread; this host library brings them. run() splits
// one image into strips of whole rows (or, for the point operations, runs
// of pixels), runs the library on each strip on a pool of threads, and
// gives the caller's image the bytes that one call on the whole image
// gives. Each operation is split only where that is exact:
//
//   median filters   strips with halo rows of the window's radius, as the
//                    image wraps; the library filters each strip with its
//                    halos as an image, and the strip's own rows are the
//                    whole call's, since no window of theirs reaches the
//                    halos' far edges. Windows past the rank networks',
//                    counted in column histograms that would fill the cache
//                    the cores share, in strips of columns with halo columns
//                    instead
//   blur, sharpen    the same with 2 halo rows per pass
//   despeckle-crude  strips with 2 rows of entry values around them; the
//                    despeckle band's bytes of each strip's rows
//   point operations runs of pixels in place: each run leaves its own final
//                    pixel to a two-pixel call made once all runs are done,
//                    so that the image's final pixel is kept and, at 2 bytes
//                    per pixel, the byte a step shares with the next pixel is
//                    rewritten twice, as in the whole call; greyscale at 2
//                    bytes per pixel (each step reads the grey the step
//                    before wrote) runs whole; the template pass, which
//                    has no final-pixel rule, in runs alone
//   despeckle        runs whole: each byte reads neighbours that the bytes
//                    before it rewrote
//
// A call the library would refuse or leave unchanged (a depth it does not
// filter, a null buffer, no window, no passes) runs whole on the calling
// thread, so that a depth warning comes once, on that thread, as from a
// direct call. Small images, and calls limited to one thread, run whole too.
//
// Row filters run their strips in the caller's image where the halos are
// small beside the strips: in two rounds of every other strip, the rows
// about each boundary (a halo either side) saved before the first round
// and put back before the second, the first round's own rows there kept
// aside meanwhile, so that every strip reads its neighbours' rows as they
// were. Otherwise (large windows, where copying costs little beside the
// filter) each strip goes through a buffer of its own, as does, in place,
// the one strip that takes in the image's last rows and its first.
//
// A strip refused its memory (the scheduler's own buffers, or on Linux a
// block the library reports refused) is tried again, alone, once the
// others are done. Refused again, the call returns NoMemory: through
// buffers the image is then as it was, since the strips are written back
// only when all have succeeded; in place, the strips done are filtered and
// every other row is as it was. A call short of memory from the start
// leaves the image as it was either way. On Linux the library's memory
// handler (tavreloSetMemoryHandler) is the scheduler's. The DLLs cannot
// tell their host of a refused block: on Windows a strip, as a whole call,
// that runs short is left as it was, and the call returns Done, unless the
// host learns of the refusal itself and passes it on (report_refused).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavrelo::host {

// The library's image operations, as their functions are named.
enum class Op {
  Gamma,
  Contrast,
  Brightness,
  Window,
  Grayscale,
  MonoThreshold,
  CopyTo8Bit,
  BasicTemplate,
  Despeckle,
  DespeckleCrude,
  Sharpen,
  Blur,
  MedianFilter,
  MedianFilter8Bit,
};
inline constexpr int kOps = 14;

// "gfxMedianFilter" for Op::MedianFilter; find_op is its inverse (false
// for a name that is no image operation).
const char* function_name(Op op);
bool find_op(const char* function, Op& op);

// One library call: the operation, its parameters as the library takes
// them, and the caller's image.
struct Call {
  Op op = Op::Gamma;
  float real = 0;            // gamma, contrast, slope
  std::int32_t integer = 0;  // brightness, level, weighted, threshold, tolerance, passes, windowSize
  std::uint8_t* pixels = nullptr;
  std::int32_t width = 0, height = 0;
  std::int32_t bytes_per_pixel = 0;  // not read for MedianFilter8Bit
  std::uint8_t* target = nullptr;    // CopyTo8Bit's one-byte-per-pixel output
};

// Calls the library once on the whole image, on the calling thread.
void call_library(const Call& call);

// Worker threads that calls share. The caller owns the pool and sizes it;
// run() may be called on any thread at once, on a worker of the pool too
// (a batch that runs one job per file): the strips of a call are queued
// before any job, so that workers free from small files turn to the strips
// of a large one first, and the calling thread works on its own call's
// strips while it waits, so that nothing waits on a worker that is busy.
class Pool {
 public:
  // Starts `threads` workers (none: every call runs on its caller's
  // thread). on_start, if given, runs first on each worker.
  explicit Pool(unsigned threads, std::function<void()> on_start = {});
  // Runs every job and strip still queued, then ends the workers.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  unsigned threads() const;
  // Starts more workers, up to `threads` in all.
  void grow(unsigned threads);

  // Queues a job of the caller's (one file of a batch, say). Jobs run in
  // the order queued, each on one worker, after any strips queued before;
  // without workers, at once on the calling thread. A job must not throw.
  void submit(std::function<void()> job);
  // Returns once every job submitted so far has finished.
  void wait();

  struct State;

 private:
  friend struct PoolAccess;
  std::shared_ptr<State> state_;
};

struct Options {
  // At most this many threads on the call, the calling thread included;
  // 0: every worker of the pool, and the calling thread where it is none of
  // them.
  unsigned threads = 0;
  // The least bytes a strip or run is worth (0: 64 KiB for the filters,
  // 256 KiB for the point operations); images that give fewer than two run
  // whole.
  std::size_t min_strip_bytes = 0;
  // Exactly this many strips or runs (at most one per row, or one per two
  // pixels), whatever the halo costs; 0: chosen from the threads and the
  // halo.
  unsigned strips = 0;
};

enum class Status { Done, NoMemory };

struct Result {
  Status status = Status::Done;
  unsigned strips = 1;       // 1: the call ran whole
  bool in_place = false;     // row strips in the caller's image, not through buffers
  std::size_t refused = 0;   // with NoMemory: the size of the block refused
  bool changed = false;      // with NoMemory: some strips filtered in place
  // Seconds summed over the threads: copying rows into the strips' buffers
  // and back, and in the library.
  double copy_seconds = 0, library_seconds = 0;
};

// Runs the call on `pool` (null: on the calling thread alone) with the
// bytes of one call on the whole image.
Result run(Pool* pool, const Call& call, const Options& options = {});

// A block of `bytes` that the library was refused, reported by the host on
// the thread of the refused call before that call returns: for hosts of the
// DLLs, which tell nobody (the tavrelo command watches the DLL's
// allocations). The call then fails as on Linux, where the library's
// memory handler tells the scheduler.
void report_refused(std::size_t bytes);

// The despeckle band's bytes of rows [first, end) of an image `height`
// rows high, visited as one call on the whole image visits them, given
// only rows max(first - 2, 0) to min(end + 2, height) - 1, from `rows` on.
// For Despeckle the rows above `first` must hold the values the whole call
// leaves there (this function's on the rows before, say), every other row
// its values from before the call; for DespeckleCrude every row its values
// from before. Only the bytes of rows [first, end) change. bytes_per_pixel
// 0 is taken as 3; other depths the library refuses, and images under 3 x
// 3 pixels, are left as they are.
Result despeckle_rows(Op op, std::uint8_t* rows, std::int32_t width, std::int32_t height,
                      std::int32_t bytes_per_pixel, std::int32_t tolerance, std::int32_t first,
                      std::int32_t end);

}  // namespace tavrelo::host
