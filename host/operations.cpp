// The library's image operations: their names, and one call of each.
#include <cstring>

#include "strips.h"
#include "tavrelo.h"

namespace tavrelo::host {
namespace {

// In the order of Op.
constexpr const char* kNames[kOps] = {
    "gfxGamma",         "gfxContrast",     "gfxBrightness",     "gfxWindow",
    "gfxGrayscale",     "gfxMonoThreshold", "gfxCopyTo8Bit",    "GFXBASICTEMPLATE",
    "gfxDespeckle",     "gfxDespeckleCrude", "gfxSharpen",      "gfxBlur",
    "gfxMedianFilter",  "gfxMedianFilter8Bit",
};

}  // namespace

// Indexes the table by the enum's value without a bounds check, so Op and kNames must keep the
// same order and length.
const char* function_name(Op op) { return kNames[static_cast<int>(op)]; }

// The match is exact and case-sensitive. A null or unknown name returns false and leaves op as it
// was, so callers must test the result before using op.
bool find_op(const char* function, Op& op) {
  for (int i = 0; i < kOps; ++i) {
    if (function && std::strcmp(function, kNames[i]) == 0) {
      op = static_cast<Op>(i);
      return true;
    }
  }
  return false;
}

// Returns nothing, even when the library is refused memory: checked_call learns of that through
// the thread's refused_here, which it clears just before coming here.
void call_library(const Call& c) {
  std::uint8_t* p = c.pixels;
  const std::int32_t w = c.width, h = c.height, bpp = c.bytes_per_pixel;
  switch (c.op) {
    case Op::Gamma: gfxGamma(&c.real, p, w, h, bpp); break;
    case Op::Contrast: gfxContrast(&c.real, p, w, h, bpp); break;
    case Op::Brightness: gfxBrightness(c.integer, p, w, h, bpp); break;
    // Window alone takes both parameters, the real one by address.
    case Op::Window: gfxWindow(&c.real, c.integer, p, w, h, bpp); break;
    case Op::Grayscale: gfxGrayscale(p, w, h, bpp, c.integer); break;
    case Op::MonoThreshold: gfxMonoThreshold(p, w, h, bpp, c.integer); break;
    case Op::CopyTo8Bit: gfxCopyTo8Bit(c.target, p, w, h, bpp); break;
    // The last argument is fixed at 0 here, so the call's integer has no effect.
    case Op::BasicTemplate: GFXBASICTEMPLATE(p, w, h, bpp, 0); break;
    case Op::Despeckle: gfxDespeckle(p, w, h, bpp, c.integer); break;
    case Op::DespeckleCrude: gfxDespeckleCrude(p, w, h, bpp, c.integer); break;
    case Op::Sharpen: gfxSharpen(p, w, h, bpp, c.integer); break;
    case Op::Blur: gfxBlur(p, w, h, bpp, c.integer); break;
    case Op::MedianFilter: gfxMedianFilter(p, w, h, bpp, c.integer); break;
    // Takes no bytes per pixel; plan() likewise counts this operation as 1 whatever the call says.
    case Op::MedianFilter8Bit: gfxMedianFilter8Bit(p, w, h, c.integer); break;
  }
}

}  // namespace tavrelo::host
