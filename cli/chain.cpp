#include "chain.h"

namespace cli {
namespace {

thread_local bool warned = false;
thread_local std::string warning;

bool run_steps(Image& img, const std::vector<Step>& steps, int bytes_per_pixel, std::string& error) {
  for (const Step& s : steps) {
    const int bpp = bytes_per_pixel ? bytes_per_pixel : img.channels;
    if (static_cast<long long>(bpp) * img.width * img.height > static_cast<long long>(img.pixels.size())) {
      error = "--bytes-per-pixel " + std::to_string(bpp) + " is more than the image holds";
      return false;
    }
    warned = false;
    s.op->apply(img, bpp, s.values);
    if (warned) {
      error = std::string(s.op->function) + " does not support " + std::to_string(bpp) + " bytes per pixel (" +
              warning + "); nothing written";
      return false;
    }
  }
  return true;
}

}  // namespace

void note_depth_warning(const std::string& text) {
  warned = true;
  // The library's text ends "... Exiting": here only this file stops.
  warning = text;
  const std::string tail = "... Exiting";
  if (warning.size() >= tail.size() && warning.compare(warning.size() - tail.size(), tail.size(), tail) == 0)
    warning.resize(warning.size() - tail.size());
}

bool run_chain(Image& img, const std::vector<Step>& steps, AlphaMode alpha, int bytes_per_pixel, std::string& error) {
  if (!img.alpha || alpha == AlphaMode::Include) {
    const int channels = img.channels;
    if (!run_steps(img, steps, bytes_per_pixel, error)) return false;
    if (img.channels != channels) img.alpha = false;  // copy8: one channel, grey
    return true;
  }
  // The colour channels go to the library; alpha waits, byte for byte.
  const std::size_t pixels = static_cast<std::size_t>(img.width) * img.height;
  const int c = img.channels - 1;
  Image colour;
  colour.width = img.width;
  colour.height = img.height;
  colour.channels = c;
  colour.pixels.resize(pixels * static_cast<std::size_t>(c));
  std::vector<std::uint8_t> kept(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < c; ++k) colour.pixels[i * c + k] = img.pixels[i * (c + 1) + k];
    kept[i] = img.pixels[i * (c + 1) + c];
  }
  std::vector<std::uint8_t>().swap(img.pixels);
  if (!run_steps(colour, steps, bytes_per_pixel, error)) return false;
  const int n = colour.channels;
  img.channels = n + 1;
  img.pixels.resize(pixels * static_cast<std::size_t>(n + 1));
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < n; ++k) img.pixels[i * (n + 1) + k] = colour.pixels[i * n + k];
    img.pixels[i * (n + 1) + n] = kept[i];
  }
  return true;
}

}  // namespace cli
