// Channel copy and template pass: the plain loops that finish what the
// vector kernels leave over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrelo {

// target[i] = pixels[i * bpp] for i in 0..count-1.
void copy_channel0_scalar(std::uint8_t* target, const std::uint8_t* pixels, std::size_t count,
                          int bpp);

// In each of `count` pixels: channel 1 halved, channels from 3 on zeroed.
void template_pass_scalar(std::uint8_t* pixels, std::size_t count, int bpp);

}  // namespace tavrelo
