// Channel copy and template pass: gfxCopyTo8Bit and GFXBASICTEMPLATE.

#include "../frame/image.h"
#include "../frame/warning.h"
#include "point.h"
#include "tavrelo.h"

namespace tavrelo {

void copy_channel0_scalar(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                          int bpp) {
  for (std::size_t i = 0; i < count; ++i) target[i] = pixels[i * bpp];
}

void template_pass_scalar(std::uint8_t* pixels, std::size_t count, int bpp) {
  for (std::size_t i = 0; i < count; ++i, pixels += bpp) {
    pixels[1] = static_cast<std::uint8_t>(pixels[1] >> 1);
    for (int k = 3; k < bpp; ++k) pixels[k] = 0;
  }
}

}  // namespace tavrelo

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxCopyTo8Bit(std::uint8_t* target, std::uint8_t* pixels, std::int32_t width,
                                std::int32_t height, std::int32_t bytesPerPixel) {
  if (!target || !pixels) return;
  if (bytesPerPixel == 0) bytesPerPixel = 3;
  if (bytesPerPixel < 2) {
    depth_warning(kOnly16Bit);
    return;
  }
  std::int64_t size;
  if (!image_size(width, height, bytesPerPixel, size)) return;
  // Channel 0 of every pixel before the final one (the only one on a
  // one-pixel image).
  const std::int64_t n = size / bytesPerPixel;
  point_kernels().copy_channel0(target, pixels, static_cast<std::size_t>(n == 1 ? 1 : n - 1), bytesPerPixel);
}

// The pass writes channel 0 and 2 unchanged, channel 1 halved and nothing
// else into a zero-filled scratch image and copies it back. Rewriting the
// pixels in place gives those bytes without the block, since every result
// depends on its own pixel alone: channel 1 shifted, channels from 3 on
// cleared. A null buffer or bytesPerPixel below 1 leaves everything as it
// is.
void TAVRELO_CALL GFXBASICTEMPLATE(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                   std::int32_t bytesPerPixel, std::int32_t /*reserved*/) {
  if (!pixels || bytesPerPixel < 1) return;
  std::int64_t size;
  if (!image_size(width, height, bytesPerPixel, size)) return;
  if (bytesPerPixel == 1) return;  // channel 0 alone comes back as it was
  point_kernels().template_pass(pixels, static_cast<std::size_t>(size / bytesPerPixel), bytesPerPixel);
}

}  // extern "C"
