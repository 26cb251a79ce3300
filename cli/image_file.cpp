// The parts of the image-file interface that both back ends share.
#include <algorithm>
#include <cctype>

#include "image_file.h"

namespace cli {

bool within_limits(std::uint64_t width, std::uint64_t height, int channels, const Limits& limits,
                   std::string& error) {
  const std::uint64_t pixels = width * height;
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (pixels > limits.max_pixels) {
    error = size + " is over the limit of " + std::to_string(limits.max_pixels) +
            " pixels (raise it with --max-pixels)";
    return false;
  }
  if (pixels * static_cast<std::uint64_t>(channels) >= (std::uint64_t{1} << 31)) {
    error = size + " of " + std::to_string(channels) + " bytes each is 2 GiB or more, which the library does not take";
    return false;
  }
  return true;
}

const OutputFormat* find_format(const std::string& name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const OutputFormat& f : output_formats()) {
    if (key == f.name) return &f;
    for (const char* e : f.extensions)
      if (key == e) return &f;
  }
  return nullptr;
}

void remove_alpha(Image& img) {
  const int c = img.channels - 1;
  const std::size_t pixels = static_cast<std::size_t>(img.width) * img.height;
  for (std::size_t i = 0; i < pixels; ++i)
    for (int k = 0; k < c; ++k) img.pixels[i * c + k] = img.pixels[i * (c + 1) + k];
  img.pixels.resize(pixels * c);
  img.channels = c;
  img.alpha = false;
}

void drop_unused_alpha(Image& img) {
  const std::size_t pixels = static_cast<std::size_t>(img.width) * img.height;
  for (std::size_t i = 0; i < pixels; ++i)
    if (img.pixels[i * img.channels + img.channels - 1] != 255) return;
  remove_alpha(img);
}

void narrow_samples(const std::uint16_t* from, std::size_t count, std::uint8_t* to) {
  // v * 255 / 65535 is v / 257, never halfway between two integers.
  for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>((from[i] + 128u) / 257u);
}

}  // namespace cli
