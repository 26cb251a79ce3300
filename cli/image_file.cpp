// The parts of the image-file interface that both back ends share.
#include <algorithm>
#include <cctype>

#include "image_file.h"

namespace cli {

// decode asks twice: with 1 channel for the size in the file's header, then with the real count.
// Exactly max_pixels passes.
bool within_limits(std::uint64_t width, std::uint64_t height, int channels, const Limits& limits,
                   std::string& error) {
  const std::uint64_t pixels = width * height;
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (pixels > limits.max_pixels) {
    error = size + " is over the limit of " + std::to_string(limits.max_pixels) +
            " pixels (raise it with --max-pixels)";
    return false;
  }
  // Bytes count here, not pixels: 30000 x 30000 grey is 900,000,000 and passes, but as RGB it is
  // 2,700,000,000, above 2,147,483,648.
  if (pixels * static_cast<std::uint64_t>(channels) >= (std::uint64_t{1} << 31)) {
    error = size + " of " + std::to_string(channels) + " bytes each is 2 GiB or more, which the library does not take";
    return false;
  }
  return true;
}

// The result points into output_formats()'s own list, so it is not the caller's to free. Only
// `name` is lowered: the list's entries must be lower case to match.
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
  // In place, front to back: no sample moves to a higher index, so none is overwritten unread. In
  // RGBA, pixel 2 moves from 8..10 to 6..8.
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

namespace {

// Where the value of the first directory's Orientation (tag 274, one
// SHORT) sits in the block, or 0; every read within `size`.
std::size_t orientation_at(const std::uint8_t* t, std::size_t size, bool& little) {
  if (size < 8) return 0;
  little = t[0] == 'I' && t[1] == 'I';
  if (!little && !(t[0] == 'M' && t[1] == 'M')) return 0;
  auto u16 = [&](std::size_t o) { return little ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1]; };
  auto u32 = [&](std::size_t o) {
    return static_cast<std::size_t>(u16(little ? o + 2 : o)) << 16 | static_cast<std::size_t>(u16(little ? o : o + 2));
  };
  const std::size_t ifd = u32(4);
  // ifd > size is tested first, or size - ifd could wrap.
  if (u16(2) != 42 || ifd > size || size - ifd < 2) return 0;
  const std::size_t count = static_cast<std::size_t>(u16(ifd));
  // The entries that fit bound the file's own count: 26 bytes with the directory at 8 leave (26 -
  // 8 - 2) / 12 = 1 entry, whatever it claims.
  for (std::size_t k = 0; k < count && (size - ifd - 2) / 12 > k; ++k) {
    const std::size_t e = ifd + 2 + 12 * k;
    // A single SHORT sits in the entry itself, 8 bytes in. That offset is never 0, which leaves 0
    // to mean none.
    if (u16(e) == 274 && u16(e + 2) == 3 && u32(e + 4) == 1) return e + 8;
  }
  return 0;
}

}  // namespace

int exif_orientation(const std::uint8_t* tiff, std::size_t size) {
  bool little = false;
  const std::size_t at = orientation_at(tiff, size, little);
  const int v = at ? (little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1]) : 1;
  return v >= 1 && v <= 8 ? v : 1;
}

void exif_set_upright(std::vector<std::uint8_t>& tiff) {
  bool little = false;
  const std::size_t at = orientation_at(tiff.data(), tiff.size(), little);
  if (!at) return;
  // The 1 goes in the low byte of the block's own byte order; its length stays the same.
  tiff[at] = little ? 1 : 0;
  tiff[at + 1] = little ? 0 : 1;
}

// Adding 128 rounds to nearest: 128 gives 256 / 257 = 0, 129 gives 1, and 65535 gives 255.
void narrow_samples(const std::uint16_t* from, std::size_t count, std::uint8_t* to) {
  // v * 255 / 65535 is v / 257, never halfway between two integers.
  for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>((from[i] + 128u) / 257u);
}

}  // namespace cli
