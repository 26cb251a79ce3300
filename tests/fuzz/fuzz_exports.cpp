// Fuzzes every export of the library's list with fuzzed sizes, depths and
// parameters, on heap
// buffers of exactly the bytes the call may touch, and with null buffers,
// at every instruction-set level the processor runs: each level on the same
// bytes, which must come out the same. Calls outside the interface get a
// small buffer that must come back as it was. Built with libFuzzer,
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../src/frame/dispatch.h"
#include "../support/operations.h"
#include "tavrelo.h"

namespace {

void quiet(const char*, const char*, void*) {}

constexpr std::int64_t kMaxBytes = 1 << 15;

std::int32_t dimension(FuzzedDataProvider& f) {
  switch (f.ConsumeIntegralInRange(0, 15)) {
    case 0: return f.ConsumeIntegral<std::int32_t>();
    case 1: return 0;
    case 2: return -f.ConsumeIntegralInRange(1, 3);
    case 3: return f.ConsumeIntegralInRange(46000, 70000);
    default: return f.ConsumeIntegralInRange(1, 48);
  }
}

std::int32_t depth(FuzzedDataProvider& f) {
  switch (f.ConsumeIntegralInRange(0, 9)) {
    case 0: return f.ConsumeIntegral<std::int32_t>();
    case 1: return -f.ConsumeIntegralInRange(1, 5);
    default: return f.ConsumeIntegralInRange(0, 6);
  }
}

std::int32_t integer(FuzzedDataProvider& f, std::int32_t lo, std::int32_t hi) {
  switch (f.ConsumeIntegralInRange(0, 7)) {
    case 0: return f.ConsumeIntegral<std::int32_t>();
    case 1: return std::numeric_limits<std::int32_t>::min();
    case 2: return std::numeric_limits<std::int32_t>::max();
    default: return f.ConsumeIntegralInRange(lo, hi);
  }
}

float real(FuzzedDataProvider& f) {
  std::uint32_t bits = f.ConsumeIntegral<std::uint32_t>();
  float r;
  std::memcpy(&r, &bits, sizeof r);
  return r;
}

// A heap block of exactly n bytes (at least 1 for the allocator), filled
// from the input.
struct Block {
  std::unique_ptr<std::uint8_t[]> p;
  std::size_t n;
  Block(std::size_t size, FuzzedDataProvider& f, bool flat) : p(new std::uint8_t[size ? size : 1]), n(size) {
    const std::uint8_t v = f.ConsumeIntegral<std::uint8_t>();
    for (std::size_t i = 0; i < n; ++i) p[i] = flat ? v : f.remaining_bytes() ? f.ConsumeIntegral<std::uint8_t>() : static_cast<std::uint8_t>(i * 131);
  }
};

// The exports in the order the kept inputs number them (tests/fuzz/corpus
// and regressions decode the same way); every export of the list is here
// (checked at the first input).
constexpr const char* kNumbered[] = {
    "gfxGamma",        "gfxContrast",         "gfxBrightness",    "gfxWindow",
    "gfxGrayscale",    "gfxMonoThreshold",    "gfxCopyTo8Bit",    "GFXBASICTEMPLATE",
    "gfxDespeckle",    "gfxDespeckleCrude",   "gfxMedianFilter",  "gfxSharpen",
    "gfxBlur",         "gfxMedianFilter8Bit", "gfxInit",          "gfxClose"};

bool every_export_numbered() {
  for (const test::Operation& op : test::operations()) {
    const auto found = std::find_if(std::begin(kNumbered), std::end(kNumbered),
                                    [&](const char* n) { return std::strcmp(n, op.name) == 0; });
    if (found == std::end(kNumbered)) return false;
  }
  return std::size(kNumbered) == test::operations().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    tavreloSetWarningHandler(&quiet, nullptr);
    if (!every_export_numbered()) std::abort();
    return true;
  }();
  (void)once;
  FuzzedDataProvider f(data, size);
  const test::Operation& op = test::operation(kNumbered[f.ConsumeIntegralInRange(0, 15)]);
  const std::string name = op.name;
  const std::int32_t w = dimension(f), h = dimension(f);
  std::int32_t bpp = depth(f);
  const bool null = f.ConsumeIntegralInRange(0, 15) == 0;
  // Every real parameter takes r; every integer one i1, whose range holds
  // the values where each acts differently (operations.inc), but passes
  // and windowSize, fuzzed below.
  const float r = real(f);
  const std::int32_t i1 = integer(f, -300, 300);
  if (!op.image()) {
    op.call(test::Call{});
    return 0;
  }
  // Which bytes the call may touch: the image at the depth it works with.
  std::int32_t used = bpp;
  if (!op.takes(test::Kind::Depth))
    used = 1;
  else if (bpp == 0 && name != "gfxBrightness" && name != "gfxMonoThreshold" && name != "gfxGrayscale" &&
           name != "GFXBASICTEMPLATE" && name != "gfxSharpen" && name != "gfxBlur")
    used = 3;  // 0 taken as 3
  const std::int64_t pixels_wh = std::int64_t{w} * h;
  const bool inside = w >= 1 && h >= 1 && used >= 0 &&
                      (used == 0 || pixels_wh <= std::numeric_limits<std::int32_t>::max() / used);
  std::int64_t bytes = inside ? std::int64_t{w} * h * used : 16;
  if (inside && name == "gfxBrightness" && bpp == 0) bytes = 3;  // bytes 0..2 once
  if (inside && name == "gfxMonoThreshold" && bpp == 0) bytes = 1;  // byte 0
  if (bytes > kMaxBytes) return 0;
  // Huge pass counts only on flat images, which the first pass leaves alone.
  std::int32_t passes = f.ConsumeIntegralInRange(-2, 3);
  const bool flat = f.ConsumeIntegralInRange(0, 7) == 0;
  if (flat && f.ConsumeBool()) passes = std::numeric_limits<std::int32_t>::max();
  std::int32_t window = f.ConsumeIntegralInRange(-3, 12);
  if (std::int64_t{w} * h <= 64 && f.ConsumeBool()) window = integer(f, 13, 5000);
  test::Call call;
  for (const test::Param& p : op.params) {
    if (p.kind == test::Kind::Real) test::set_real(call, p.name, r);
    if (p.kind != test::Kind::Integer) continue;
    const std::string param = p.name;
    test::set_value(call, param, param == "passes" ? passes : param == "windowSize" ? window : i1);
  }
  Block img(static_cast<std::size_t>(bytes), f, flat);
  const std::vector<std::uint8_t> before(img.p.get(), img.p.get() + img.n);
  const std::int64_t pixels = inside ? std::int64_t{w} * h : 1;
  const bool copy = op.takes(test::Kind::Target);
  Block target(copy ? static_cast<std::size_t>(pixels > 1 ? pixels - 1 : 1) : 0, f, false);
  const bool null_target = copy && !f.ConsumeBool();
  const std::vector<std::uint8_t> target_before(target.p.get(), target.p.get() + target.n);
  std::vector<std::uint8_t> first, first_target;
  call.width = w;
  call.height = h;
  call.bytesPerPixel = bpp;
  for (int l = 0; l < tavrelo::kLevels; ++l) {
    if (!tavrelo::select_level_for_tests(static_cast<tavrelo::Level>(l))) break;
    std::copy(before.begin(), before.end(), img.p.get());
    std::copy(target_before.begin(), target_before.end(), target.p.get());
    call.pixels = null ? nullptr : img.p.get();
    call.target = null_target ? nullptr : target.p.get();
    op.call(call);
    // Outside the interface the buffer comes back as it was.
    if (!inside && std::memcmp(before.data(), img.p.get(), img.n) != 0) std::abort();
    const std::vector<std::uint8_t> got(img.p.get(), img.p.get() + img.n);
    const std::vector<std::uint8_t> got_target(target.p.get(), target.p.get() + target.n);
    if (l == 0) {
      first = got;
      first_target = got_target;
    } else if (got != first || got_target != first_target) {
      std::abort();  // the levels disagree
    }
  }
  return 0;
}
