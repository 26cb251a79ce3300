// The C interface: the process's pool, and each call's outcome captured on
// its own thread while the call runs, with no code of the host's in
// between (a Python signal handler cannot run inside a call and take its
// warning to a later one).
#include "tavrelo_host.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "strips.h"
#include "tavrelo.h"

namespace {

using namespace tavrelo::host;

// The warning of the call running on this thread, when there is one.
struct Capture {
  bool active = false, warned = false;
  char text[128] = {};
};
thread_local Capture capture;

void on_warning(const char* caption, const char* text, void*) {
  if (!capture.active) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return;
  }
  capture.warned = true;
  std::snprintf(capture.text, sizeof capture.text, "%s", text);
}

std::mutex pool_lock;
Pool* pool = nullptr;
pid_t pool_owner = 0;

// The process's pool with at least `workers` workers. A pool made before a
// fork has no threads in the child: the child leaves it be and makes its
// own.
Pool* pool_of(unsigned workers) {
  static std::once_flag once;
  std::call_once(once, [] { tavreloSetWarningHandler(&on_warning, nullptr); });
  if (workers == 0) return nullptr;
  std::lock_guard<std::mutex> hold(pool_lock);
  if (!pool || pool_owner != getpid()) {
    pool = new Pool(0);  // lives as long as the process
    pool_owner = getpid();
  }
  try {
    pool->grow(workers);
  } catch (const std::system_error&) {
    // No more threads to be had: the call runs on the workers there are.
  }
  return pool;
}

int outcome(const Result& r, char* text, std::int32_t text_bytes) {
  capture.active = false;
  if (capture.warned) {
    if (text && text_bytes > 0) std::snprintf(text, static_cast<std::size_t>(text_bytes), "%s", capture.text);
    return TAVRELO_HOST_DEPTH;
  }
  if (r.status == Status::Done) return TAVRELO_HOST_DONE;
  return r.changed ? TAVRELO_HOST_NO_MEMORY_PART : TAVRELO_HOST_NO_MEMORY;
}

void begin() {
  capture.active = true;
  capture.warned = false;
}

}  // namespace

extern "C" int tavreloHostRun(const char* function, float real, std::int32_t integer, std::uint8_t* target,
                              std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                              std::int32_t bytesPerPixel, std::int32_t threads, char* text,
                              std::int32_t text_bytes) {
  Call c;
  if (!find_op(function, c.op)) return TAVRELO_HOST_NO_SUCH_OPERATION;
  c.real = real;
  c.integer = integer;
  c.target = target;
  c.pixels = pixels;
  c.width = width;
  c.height = height;
  c.bytes_per_pixel = bytesPerPixel;
  const unsigned n = threads > 1 ? static_cast<unsigned>(threads) : 1;
  Pool* p = pool_of(n - 1);
  Options o;
  o.threads = n;
  begin();
  Result r;
  try {
    r = run(p, c, o);
  } catch (const std::bad_alloc&) {
    r.status = Status::NoMemory;
  }
  return outcome(r, text, text_bytes);
}

extern "C" int tavreloHostDespeckleRows(const char* function, std::uint8_t* rows, std::int32_t width,
                                        std::int32_t height, std::int32_t bytesPerPixel,
                                        std::int32_t tolerance, std::int32_t first, std::int32_t end,
                                        char* text, std::int32_t text_bytes) {
  Op op;
  if (!find_op(function, op) || (op != Op::Despeckle && op != Op::DespeckleCrude))
    return TAVRELO_HOST_NO_SUCH_OPERATION;
  pool_of(0);
  begin();
  Result r;
  try {
    r = despeckle_rows(op, rows, width, height, bytesPerPixel, tolerance, first, end);
  } catch (const std::bad_alloc&) {
    r.status = Status::NoMemory;
  }
  return outcome(r, text, text_bytes);
}
