#include "strips.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../src/neighbourhood/median/networks.h"
#include "pool.h"
#include "tavrelo.h"

namespace tavrelo::host {
namespace {

constexpr std::int64_t kImageLimit = std::int64_t{1} << 31;  // the interface's limit in bytes
constexpr std::size_t kFilterStripBytes = 64 * 1024;
constexpr std::size_t kPointRunBytes = 256 * 1024;
constexpr unsigned kStripsPerThread = 3;  // for balance on a busy machine

// The size of the block the library refused in this thread's last call.
thread_local std::size_t refused_here = 0;

#if !defined(_WIN32)
void on_refused(std::size_t bytes, void*) { refused_here = bytes; }
#endif

// The library tells the host of a refused block on Linux only (the DLLs
// keep the interface they have). Set at every call: the handler is the
// host library's.
void listen_for_refusals() {
#if !defined(_WIN32)
  tavreloSetMemoryHandler(&on_refused, nullptr);
#endif
}

}  // namespace

void report_refused(std::size_t bytes) { refused_here = bytes ? bytes : 1; }

namespace {

// One library call: the size of the block it could not get, or 0.
std::size_t checked_call(const Call& c) {
  refused_here = 0;
  call_library(c);
  return refused_here;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How a call is split.
enum class Shape {
  Whole,        // one call on the whole image
  Runs,         // runs of pixels in place (then the two-pixel calls at their ends)
  Rows,         // strips of rows with halo rows, in place or through buffers
};

struct Plan {
  Shape shape = Shape::Whole;
  std::int32_t bpp = 0;     // as the library takes it (0 already 3)
  std::int64_t halo = 0;    // rows above and below each strip
  bool bound = true;        // runs: the walk leaves each call's final pixel
};

Plan plan(const Call& c) {
  Plan p;
  if (!c.pixels || c.width < 1 || c.height < 1) return p;
  std::int32_t b = c.op == Op::MedianFilter8Bit ? 1 : c.bytes_per_pixel;
  const bool three_for_zero = c.op == Op::Gamma || c.op == Op::Contrast || c.op == Op::Window ||
                              c.op == Op::CopyTo8Bit || c.op == Op::DespeckleCrude ||
                              c.op == Op::MedianFilter;
  if (b == 0 && three_for_zero) b = 3;
  if (b < 1 || std::int64_t{c.width} * c.height * b >= kImageLimit) return p;
  p.bpp = b;
  switch (c.op) {
    case Op::Gamma:
    case Op::Contrast:
    case Op::Window:
      if (b <= 3) p.shape = Shape::Runs;
      break;
    case Op::Brightness:
    case Op::MonoThreshold:
      p.shape = Shape::Runs;
      break;
    case Op::Grayscale:  // at 2 bytes a pixel each step reads the step before's grey
      if (b == 3) p.shape = Shape::Runs;
      break;
    case Op::CopyTo8Bit:
      if (c.target && b >= 2) p.shape = Shape::Runs;
      break;
    case Op::BasicTemplate:  // every pixel, in place, on its own
      p.shape = Shape::Runs;
      p.bound = false;
      break;
    case Op::Despeckle:  // each byte reads the new values of the bytes before it
      break;
    case Op::DespeckleCrude:
      if (b <= 3 && c.width >= 3 && c.height >= 3) p.shape = Shape::Rows;
      p.halo = 2;
      break;
    case Op::Sharpen:
    case Op::Blur:
      if (c.integer >= 1) p.shape = Shape::Rows;
      p.halo = 2 * std::int64_t{c.integer};
      break;
    case Op::MedianFilter:
    case Op::MedianFilter8Bit:
      if (b <= 3 && c.integer >= 3) p.shape = Shape::Rows;
      p.halo = c.integer / 2;
      break;
  }
  return p;
}

// How many strips of `units` (rows, or pixels for runs) of `unit_bytes`
// each, with `halo` units above and below each strip.
std::int64_t count_strips(const Options& o, unsigned threads, std::int64_t units,
                          std::int64_t unit_bytes, std::int64_t halo, std::size_t default_bytes,
                          std::int64_t least_units) {
  if (o.strips) return std::max<std::int64_t>(1, std::min<std::int64_t>(o.strips, units / least_units));
  if (threads <= 1) return 1;
  const std::int64_t bytes = static_cast<std::int64_t>(o.min_strip_bytes ? o.min_strip_bytes : default_bytes);
  // A strip at least four halos high computes at most 1.5 times its rows.
  const std::int64_t least = std::max({least_units, (bytes + unit_bytes - 1) / unit_bytes, 4 * halo});
  // Several strips a thread where the halos of all of them stay within a
  // tenth of the image.
  std::int64_t per_thread = kStripsPerThread;
  while (per_thread > 1 && 2 * halo * per_thread * threads * 10 > units) --per_thread;
  return std::max<std::int64_t>(1, std::min(units / least, per_thread * threads));
}

// Strip j of k over n units: [start(j), start(j + 1)).
std::int64_t start(std::int64_t j, std::int64_t k, std::int64_t n) { return j * n / k; }

// How many strips of rows, and whether they may run in place: in place,
// two rounds of strips, each round at least a strip a thread, where the
// halos of all strips stay within a tenth of the image; otherwise through
// buffers (the filters whose windows are large, where copying costs little
// beside them), as count_strips says. Given a count, in place where the
// strips are high enough.
std::int64_t count_rows(const Options& o, unsigned threads, std::int64_t h, std::int64_t row,
                        std::int64_t halo, bool& in_place) {
  in_place = true;
  if (o.strips) return std::max<std::int64_t>(1, std::min<std::int64_t>(o.strips, h));
  if (threads <= 1) return 1;
  const std::int64_t bytes = static_cast<std::int64_t>(o.min_strip_bytes ? o.min_strip_bytes : kFilterStripBytes);
  const std::int64_t most = h / std::max({std::int64_t{1}, (bytes + row - 1) / row, 4 * halo});
  const std::int64_t rounds = std::min<std::int64_t>(2, h / (40 * halo * threads));
  if (rounds >= 1) return std::max<std::int64_t>(1, std::min(2 * threads * rounds, most));
  in_place = false;
  return count_strips(o, threads, h, row, halo, kFilterStripBytes, 1);
}


// The median windows the library counts in column histograms: past the
// networks of the level it runs here (17 or 19).
bool histograms(const Call& c) {
  return (c.op == Op::MedianFilter || c.op == Op::MedianFilter8Bit) && c.integer > chosen_network_window();
}

// Strips of columns: three a thread where their halo columns stay within a
// fifth of the image's, each at least four halos and 16 KiB.
std::int64_t count_columns(unsigned threads, std::int64_t w, std::int64_t column_bytes, std::int64_t halo) {
  if (threads <= 1) return 1;
  const std::int64_t least = std::max({std::int64_t{1}, 4 * halo, (16 * 1024 + column_bytes - 1) / column_bytes});
  std::int64_t per_thread = kStripsPerThread;
  while (per_thread > 1 && 2 * halo * per_thread * threads * 5 > w) --per_thread;
  return std::max<std::int64_t>(1, std::min(w / least, per_thread * threads));
}

// Every strip's outcome: a refused block fails the call, and strips not
// started yet do no work.
struct Outcomes {
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> refused{0};
  std::vector<double> copy, library;
  explicit Outcomes(std::size_t n) : copy(n), library(n) {}
  void fail(std::size_t bytes) {
    refused.store(bytes);
    failed.store(true);
  }
  void into(Result& r) const {
    if (failed) {
      r.status = Status::NoMemory;
      r.refused = refused;
    }
    for (double s : copy) r.copy_seconds += s;
    for (double s : library) r.library_seconds += s;
  }
};

using Buffer = std::unique_ptr<std::uint8_t[]>;

Buffer take_buffer(std::int64_t bytes) {
  return Buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
}

// Point operations: run j handles its pixels but its last (the processing
// bound of its own call); once all runs are done, a call on the two pixels
// at the end of each run but the image's last handles that pixel, as the
// whole call's step there does (at 2 bytes per pixel that step also
// rewrites byte 0 of the next run's first pixel, as in the whole call).
Result run_points(Pool* pool, unsigned width, const Call& c, const Plan& p, std::int64_t k) {
  const std::int64_t n = std::int64_t{c.width} * c.height;
  auto at = [&](std::int64_t pixel, std::int64_t pixels) {
    Call s = c;
    s.pixels = c.pixels + pixel * p.bpp;
    if (c.target) s.target = c.target + pixel;
    s.width = static_cast<std::int32_t>(pixels);
    s.height = 1;
    s.bytes_per_pixel = p.bpp;
    call_library(s);
  };
  Outcomes out(static_cast<std::size_t>(k));
  PoolAccess::for_each(pool, width, static_cast<std::size_t>(k), [&](std::size_t j) {
    const auto t = std::chrono::steady_clock::now();
    at(start(j, k, n), start(j + 1, k, n) - start(j, k, n));
    out.library[j] = seconds_since(t);
  });
  if (p.bound) PoolAccess::for_each(pool, width, static_cast<std::size_t>(k - 1), [&](std::size_t j) {
    const auto t = std::chrono::steady_clock::now();
    at(start(j + 1, k, n) - 1, 2);
    out.library[j] += seconds_since(t);
  });
  Result r;
  r.strips = static_cast<unsigned>(k);
  out.into(r);
  return r;
}

// Rows [a, e) of the image, a below 0 for the strip that takes in the
// image's last rows and its first (rows a + height .. height - 1, 0 .. e - 1).
struct Span {
  std::int64_t a, e;
  std::int64_t rows() const { return e - a; }
};

// The row filters' work on strips: the filters wrap at the image's edges
// and reach `halo` rows; despeckle-crude reaches 2 rows and does not wrap.
class Rows {
 public:
  Rows(const Call& c, const Plan& p)
      : c_(c), bpp_(p.bpp), h_(c.height), row_(std::int64_t{c.width} * p.bpp), halo_(p.halo),
        crude_(c.op == Op::DespeckleCrude) {}

  std::int64_t halo() const { return halo_; }
  std::int64_t row() const { return row_; }
  bool wraps() const { return !crude_; }

  // Image rows y .. y + n - 1, wrapped, to or from `buffer`.
  void copy_out(std::uint8_t* buffer, std::int64_t y, std::int64_t n) const {
    for (std::int64_t i = 0; i < n;) {
      const std::int64_t r = wrap(y + i), run = std::min(n - i, h_ - r);
      std::memcpy(buffer + i * row_, c_.pixels + r * row_, static_cast<std::size_t>(run * row_));
      i += run;
    }
  }
  void copy_in(std::int64_t y, const std::uint8_t* buffer, std::int64_t n) const {
    for (std::int64_t i = 0; i < n;) {
      const std::int64_t r = wrap(y + i), run = std::min(n - i, h_ - r);
      std::memcpy(c_.pixels + r * row_, buffer + i * row_, static_cast<std::size_t>(run * row_));
      i += run;
    }
  }

  // The rows a strip reads, around its own: [top, bottom).
  std::int64_t top(const Span& s) const { return crude_ ? std::max<std::int64_t>(s.a - 2, 0) : s.a - halo_; }
  std::int64_t bottom(const Span& s) const { return crude_ ? std::min(s.e + 2, h_) : s.e + halo_; }

  // The strip's rows filtered in `rows`, the image's rows top(s) to
  // bottom(s) - 1 as the strip reads them: the size of a refused block, or
  // 0. The filters write every row of `rows`, those outside the strip with
  // bytes of no use; despeckle-crude the strip's own rows only.
  std::size_t filter(const Span& s, std::uint8_t* rows) const {
    if (crude_) {
      const Result r = despeckle_rows(c_.op, rows, c_.width, c_.height, bpp_, c_.integer,
                                      static_cast<std::int32_t>(s.a), static_cast<std::int32_t>(s.e));
      return r.status == Status::Done ? 0 : std::max<std::size_t>(r.refused, 1);
    }
    Call sub = c_;
    sub.pixels = rows;
    sub.height = static_cast<std::int32_t>(bottom(s) - top(s));
    sub.bytes_per_pixel = bpp_;
    return checked_call(sub);
  }
  std::size_t filter_in_place(const Span& s) const { return filter(s, c_.pixels + top(s) * row_); }

 private:
  std::int64_t wrap(std::int64_t y) const { return (y % h_ + h_) % h_; }

  const Call& c_;
  std::int32_t bpp_;
  std::int64_t h_, row_, halo_;
  bool crude_;
};

// A strip through a buffer of its own: the rows it reads copied in (as
// often as a tall halo wraps), filtered, its own rows written back.
struct Buffered {
  Span span;
  Buffer rows;

  std::size_t prepare(const Rows& g) {
    const std::int64_t n = g.bottom(span) - g.top(span);
    rows = take_buffer(n * g.row());
    if (!rows) return static_cast<std::size_t>(n * g.row());
    g.copy_out(rows.get(), g.top(span), n);
    return 0;
  }
  std::size_t filter(const Rows& g) const { return g.filter(span, rows.get()); }
  void write_back(const Rows& g) {
    g.copy_in(span.a, rows.get() + (span.a - g.top(span)) * g.row(), span.rows());
    rows.reset();
  }
};

void add_time(double& into, std::chrono::steady_clock::time_point start) { into += seconds_since(start); }

// Every strip through its buffer: all are filtered (a strip refused its
// memory tried again, alone, once the others are done), then, when none is
// refused twice, all are written back: a failed call leaves the image as
// it was.
Result run_buffered(Pool* pool, unsigned width, const Rows& g, std::int64_t h, std::int64_t k) {
  std::vector<Buffered> strips(static_cast<std::size_t>(k));
  std::vector<char> done(strips.size(), 0);
  Outcomes out(strips.size());
  auto filter = [&](std::size_t j) {
    Buffered& b = strips[j];
    b.span = {start(static_cast<std::int64_t>(j), k, h), start(static_cast<std::int64_t>(j) + 1, k, h)};
    auto t = std::chrono::steady_clock::now();
    std::size_t refused = b.prepare(g);
    add_time(out.copy[j], t);
    t = std::chrono::steady_clock::now();
    if (!refused) refused = b.filter(g);
    add_time(out.library[j], t);
    if (refused) b.rows.reset();
    done[j] = !refused;
    return refused;
  };
  PoolAccess::for_each(pool, width, strips.size(), [&](std::size_t j) { filter(j); });
  for (std::size_t j = 0; j < strips.size() && !out.failed; ++j)
    if (!done[j])
      if (const std::size_t refused = filter(j)) out.fail(refused);
  if (!out.failed) {
    PoolAccess::for_each(pool, width, strips.size(), [&](std::size_t j) {
      const auto t = std::chrono::steady_clock::now();
      strips[j].write_back(g);
      add_time(out.copy[j], t);
    });
  }
  Result r;
  r.strips = static_cast<unsigned>(k);
  out.into(r);
  return r;
}

// The strips in place, in two rounds: first every other strip, then the
// rest. A strip filtered in place reads `halo` rows of each neighbour and
// (the wrapping filters) writes bytes of no use into them. Each boundary's
// zone, the halo's rows on either side of it, is saved before the first
// round; between the rounds the zones get their saved rows back, the first
// round's own rows there kept aside, so that the second round reads every
// row as it was; after it the first round's rows go back. The filters'
// strip across the image's last and first rows goes through a buffer,
// filled before the first round.
//
// A strip refused its memory is tried again, alone, once its round is
// over; refused again, the call fails with the strips done so far filtered
// and every other row as it was.
Result run_in_place(Pool* pool, unsigned width, const Rows& g, std::int64_t h, std::int64_t k) {
  const std::int64_t halo = g.halo(), row = g.row();
  std::vector<Span> strips;
  Buffered wrapped{};
  const bool wraps = g.wraps();
  if (wraps) {  // k - 1 strips in place and one across the wrap, half a strip from row 0
    std::vector<std::int64_t> a;
    for (std::int64_t j = 0; j < k; ++j) a.push_back((2 * j + 1) * h / (2 * k));
    for (std::int64_t j = 0; j + 1 < k; ++j) strips.push_back({a[j], a[j + 1]});
    wrapped.span = {a[k - 1] - h, a[0]};
  } else {
    for (std::int64_t j = 0; j < k; ++j) strips.push_back({start(j, k, h), start(j + 1, k, h)});
  }
  // Boundaries between neighbours, each with the strips above and below it
  // (-1: the wrapped strip).
  struct Zone {
    std::int64_t at;
    std::int64_t above, below;
  };
  std::vector<Zone> zones;
  const auto m = static_cast<std::int64_t>(strips.size());
  if (wraps) zones.push_back({strips[0].a, -1, 0});
  for (std::int64_t j = 0; j + 1 < m; ++j) zones.push_back({strips[j].e, j, j + 1});
  if (wraps) zones.push_back({strips[m - 1].e, m - 1, -1});
  // Saved rows: each zone's 2 halo rows, and the first round's halves.
  const std::int64_t zone_bytes = 2 * halo * row;
  Buffer saved = take_buffer(2 * zone_bytes * static_cast<std::int64_t>(zones.size()));
  Result r;
  if (!saved) {
    r.status = Status::NoMemory;
    r.refused = static_cast<std::size_t>(2 * zone_bytes * static_cast<std::int64_t>(zones.size()));
    return r;
  }
  auto original = [&](std::size_t z) { return saved.get() + 2 * z * zone_bytes; };
  auto kept = [&](std::size_t z) { return original(z) + zone_bytes; };
  auto first_round = [](std::int64_t j) { return j >= 0 && j % 2 == 0; };
  // The tasks of the rounds: the strips of one parity (the wrapped strip
  // with the second round, which is one strip short when k is even).
  Outcomes out(static_cast<std::size_t>(m) + 1);
  std::vector<char> done(static_cast<std::size_t>(m) + 1, 0);
  const auto wrapped_task = static_cast<std::size_t>(m);
  auto filter = [&](std::size_t task) {
    const auto t = std::chrono::steady_clock::now();
    const std::size_t refused =
        task == wrapped_task ? wrapped.filter(g) : g.filter_in_place(strips[task]);
    add_time(out.library[task], t);
    if (!refused) done[task] = 1;
    return refused;
  };
  auto round = [&](int parity) {
    std::vector<std::size_t> tasks;
    for (std::int64_t j = parity; j < m; j += 2) tasks.push_back(static_cast<std::size_t>(j));
    if (wraps && parity == 1) tasks.push_back(wrapped_task);
    PoolAccess::for_each(pool, width, tasks.size(), [&](std::size_t i) { filter(tasks[i]); });
    for (std::size_t t : tasks) {  // once more, alone, where memory was short
      if (done[t]) continue;
      if (const std::size_t refused = filter(t)) {
        out.fail(refused);
        return false;
      }
    }
    return true;
  };
  // Zone z's half above its boundary or below it, in the image.
  auto half = [&](const Zone& z, bool upper) {
    return z.at + (upper ? -halo : 0);
  };
  auto each_zone = [&](const std::function<void(std::size_t, const Zone&)>& f) {
    PoolAccess::for_each(pool, width, zones.size(), [&](std::size_t i) {
      const auto t = std::chrono::steady_clock::now();
      f(i, zones[i]);
      add_time(out.copy[i], t);  // no more zones than strips
    });
  };
  // Rows of a strip that did not complete go back as they were.
  auto undo_unfinished = [&] {
    each_zone([&](std::size_t i, const Zone& z) {
      for (bool upper : {true, false}) {
        const std::int64_t owner = upper ? z.above : z.below;
        const bool finished = owner >= 0 ? done[static_cast<std::size_t>(owner)] : false;
        if (!finished) g.copy_in(half(z, upper), original(i) + (upper ? 0 : halo * row), halo);
      }
    });
  };

  each_zone([&](std::size_t i, const Zone& z) { g.copy_out(original(i), z.at - halo, 2 * halo); });
  if (wraps) {
    const auto t = std::chrono::steady_clock::now();
    if (const std::size_t refused = wrapped.prepare(g)) {
      r.status = Status::NoMemory;
      r.refused = refused;
      return r;
    }
    add_time(out.copy[wrapped_task], t);
  }
  if (!round(0)) {
    undo_unfinished();
  } else {
    // The first round's rows aside, every zone as it was.
    each_zone([&](std::size_t i, const Zone& z) {
      for (bool upper : {true, false}) {
        const std::int64_t owner = upper ? z.above : z.below;
        const std::size_t offset = static_cast<std::size_t>(upper ? 0 : halo * row);
        if (first_round(owner)) g.copy_out(kept(i) + offset, half(z, upper), halo);
        g.copy_in(half(z, upper), original(i) + offset, halo);
      }
    });
    const bool second = round(1);
    each_zone([&](std::size_t i, const Zone& z) {
      for (bool upper : {true, false}) {
        const std::int64_t owner = upper ? z.above : z.below;
        const std::size_t offset = static_cast<std::size_t>(upper ? 0 : halo * row);
        if (first_round(owner)) g.copy_in(half(z, upper), kept(i) + offset, halo);
        else if (!second && owner >= 0 && !done[static_cast<std::size_t>(owner)])
          g.copy_in(half(z, upper), original(i) + offset, halo);
      }
    });
    if (wraps) {
      if (done[wrapped_task]) {
        wrapped.write_back(g);
      } else {
        for (std::size_t i : {std::size_t{0}, zones.size() - 1}) {
          const Zone& z = zones[i];
          const bool upper = z.above < 0;
          g.copy_in(half(z, upper), original(i) + (upper ? 0 : halo * row), halo);
        }
      }
    }
  }
  r.strips = static_cast<unsigned>(k);
  out.into(r);
  r.changed = r.status == Status::NoMemory && std::find(done.begin(), done.end(), 1) != done.end();
  return r;
}

// The median's column histograms (windows past the networks') count each
// column of a call's image, and streamed over an image as wide as a photo
// they fill a processor's share of the level-3 cache many times over: on
// every core at once they would wait on memory. Strips of columns, each a
// narrow image whose histograms stay in the core's own caches, with halo
// columns of the window's radius (wrapping as the image does), go through
// buffers of their own and are written back once all are filtered.
Result run_columns(Pool* pool, unsigned width, const Call& c, const Plan& p, std::int64_t k) {
  const std::int64_t w = c.width, h = c.height, b = p.bpp, halo = p.halo, row = w * b;
  std::vector<Buffer> strips(static_cast<std::size_t>(k));
  std::vector<char> done(strips.size(), 0);
  Outcomes out(strips.size());
  auto filter = [&](std::size_t j) -> std::size_t {
    const std::int64_t a = start(static_cast<std::int64_t>(j), k, w), n = start(static_cast<std::int64_t>(j) + 1, k, w) - a + 2 * halo;
    auto t = std::chrono::steady_clock::now();
    Buffer buffer = take_buffer(n * b * h);
    if (!buffer) return static_cast<std::size_t>(n * b * h);
    for (std::int64_t y = 0; y < h; ++y) {  // the columns a - halo .. , as often as they wrap
      std::uint8_t* to = buffer.get() + y * n * b;
      const std::uint8_t* from = c.pixels + y * row;
      for (std::int64_t i = 0; i < n;) {
        const std::int64_t x = ((a - halo + i) % w + w) % w, run = std::min(n - i, w - x);
        std::memcpy(to + i * b, from + x * b, static_cast<std::size_t>(run * b));
        i += run;
      }
    }
    add_time(out.copy[j], t);
    t = std::chrono::steady_clock::now();
    Call s = c;
    s.pixels = buffer.get();
    s.width = static_cast<std::int32_t>(n);
    s.bytes_per_pixel = p.bpp;
    const std::size_t refused = checked_call(s);
    add_time(out.library[j], t);
    if (refused) return refused;
    strips[j] = std::move(buffer);
    done[j] = 1;
    return 0;
  };
  PoolAccess::for_each(pool, width, strips.size(), [&](std::size_t j) { filter(j); });
  for (std::size_t j = 0; j < strips.size() && !out.failed; ++j)  // once more, alone
    if (!done[j])
      if (const std::size_t refused = filter(j)) out.fail(refused);
  if (!out.failed) {
    PoolAccess::for_each(pool, width, strips.size(), [&](std::size_t j) {
      const auto t = std::chrono::steady_clock::now();
      const std::int64_t a = start(static_cast<std::int64_t>(j), k, w), e = start(static_cast<std::int64_t>(j) + 1, k, w);
      const std::int64_t n = e - a + 2 * halo;
      for (std::int64_t y = 0; y < h; ++y)
        std::memcpy(c.pixels + y * row + a * b, strips[j].get() + (y * n + halo) * b, static_cast<std::size_t>((e - a) * b));
      strips[j].reset();
      add_time(out.copy[j], t);
    });
  }
  Result r;
  r.strips = static_cast<unsigned>(k);
  out.into(r);
  return r;
}

// Whether strips of these rows can run in place: each at least two halos
// high, so that the zones of its two boundaries do not meet, and the
// wrapped strip's halves at least a halo each.
bool fits_in_place(const Rows& g, std::int64_t h, std::int64_t k) {
  const std::int64_t halo = g.halo();
  if (g.wraps()) {
    if (k < 2 || h / (2 * k) < halo) return false;
    for (std::int64_t j = 0; j + 1 < k; ++j)
      if ((2 * j + 3) * h / (2 * k) - (2 * j + 1) * h / (2 * k) < 2 * halo) return false;
    return true;
  }
  for (std::int64_t j = 0; j < k; ++j)
    if (start(j + 1, k, h) - start(j, k, h) < 2 * halo) return false;
  return true;
}

}  // namespace

Result run(Pool* pool, const Call& c, const Options& o) {
  listen_for_refusals();
  const unsigned available = PoolAccess::available(pool);
  const unsigned width = o.threads ? std::min(o.threads, available) : available;
  const Plan p = plan(c);
  std::int64_t k = 1;
  bool in_place = false, columns = false;
  if (p.shape == Shape::Runs) {
    k = count_strips(o, width, std::int64_t{c.width} * c.height, p.bpp, 0, kPointRunBytes, 2);
  } else if (p.shape == Shape::Rows) {
    // The medians' column histograms in strips of columns where there is room.
    if (histograms(c)) {
      columns = o.strips ? o.strips <= static_cast<unsigned>(c.width)
                         : count_columns(width, c.width, c.height * std::int64_t{p.bpp}, p.halo) >= 2;
    }
    if (columns) {
      k = o.strips ? o.strips : count_columns(width, c.width, c.height * std::int64_t{p.bpp}, p.halo);
      if ((c.width / k + 1 + 2 * p.halo) * c.height * p.bpp >= kImageLimit) k = 1;
    } else {
      k = count_rows(o, width, c.height, std::int64_t{c.width} * p.bpp, p.halo, in_place);
      // Each buffer is an image of the library's interface.
      if (!in_place && (c.height / k + 1 + 2 * p.halo) * c.width * p.bpp >= kImageLimit) k = 1;
    }
  }
  if (k <= 1) {
    Result r;
    const auto t = std::chrono::steady_clock::now();
    if ((r.refused = checked_call(c))) r.status = Status::NoMemory;
    r.library_seconds = seconds_since(t);
    return r;
  }
  try {
    if (p.shape == Shape::Runs) return run_points(pool, width, c, p, k);
    if (columns) return run_columns(pool, width, c, p, k);
    const Rows g(c, p);
    if (in_place && fits_in_place(g, c.height, k)) {
      Result r = run_in_place(pool, width, g, c.height, k);
      r.in_place = true;
      return r;
    }
    return run_buffered(pool, width, g, c.height, k);
  } catch (const std::bad_alloc&) {  // the scheduler's own bookkeeping
    Result r;
    r.status = Status::NoMemory;
    return r;
  }
}

// The despeckle band runs from channel 0 of pixel (1, 1), offset F = S + b,
// to L = (height - 2) S - 2 (the offset F alone when that is below it), S
// the row's bytes. A library call on the S-wide image of H' rows that starts
// at offset o visits o + S + b to o + (H' - 2) S - 2 with the whole call's
// neighbours (plain byte distances): started at S + b before the first byte
// to visit, it reaches up to b + 2 bytes before a row's end, and calls on
// three rows, each visiting one byte, do the rest.
Result despeckle_rows(Op op, std::uint8_t* rows, std::int32_t width, std::int32_t height,
                      std::int32_t bytes_per_pixel, std::int32_t tolerance, std::int32_t first,
                      std::int32_t end) {
  listen_for_refusals();
  Result r;
  const std::int64_t b = bytes_per_pixel == 0 ? 3 : bytes_per_pixel;
  if ((op != Op::Despeckle && op != Op::DespeckleCrude) || b < 1 || b > 3 || width < 3 || height < 3)
    return r;
  const std::int64_t S = width * b;
  if (S * height >= kImageLimit) return r;
  const std::int64_t F = S + b, L = std::max((height - 2) * S - 2, F);
  const std::int64_t base = std::max(first - 2, 0) * S;  // the offset of rows[0]
  const std::int64_t A = std::max(std::int64_t{first} * S, F), B = std::min(std::int64_t{end} * S - 1, L);
  if (A > B) return r;
  const std::int64_t Hp = 3 + (B - A + b + 2) / S;
  const std::int64_t E = Hp == 3 ? A : A + (Hp - 3) * S - b - 2;  // the main call's last byte
  Call whole{op, 0, tolerance, rows + (A - S - b - base), width, static_cast<std::int32_t>(Hp),
             static_cast<std::int32_t>(b), nullptr};
  auto one_byte = [&](std::uint8_t* three_rows) {
    Call c = whole;
    c.pixels = three_rows;
    c.height = 3;
    return checked_call(c);
  };
  const auto t = std::chrono::steady_clock::now();
  if (op == Op::Despeckle) {
    // In place, in the order of the offsets.
    if ((r.refused = checked_call(whole))) {
      r.status = Status::NoMemory;
      return r;
    }
    for (std::int64_t g = E + 1; g <= B; ++g) one_byte(rows + (g - S - b - base));
  } else {
    // Every test reads entry values: the single bytes first, each from a
    // copy of its three rows, kept aside until the main call is done.
    std::vector<std::uint8_t> three(static_cast<std::size_t>(3 * S)), kept;
    for (std::int64_t g = E + 1; g <= B; ++g) {
      std::memcpy(three.data(), rows + (g - S - b - base), three.size());
      if ((r.refused = one_byte(three.data()))) break;
      kept.push_back(three[static_cast<std::size_t>(S + b)]);
    }
    if (!r.refused) r.refused = checked_call(whole);
    if (r.refused) {
      r.status = Status::NoMemory;
      return r;
    }
    for (std::int64_t g = E + 1; g <= B; ++g) rows[g - base] = kept[static_cast<std::size_t>(g - E - 1)];
  }
  r.library_seconds = seconds_since(t);
  return r;
}

}  // namespace tavrelo::host
