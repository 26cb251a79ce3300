#include "chain.h"

#include "strips.h"

namespace cli {
namespace {

namespace host = tavrelo::host;

thread_local bool warned = false;
thread_local std::string warning;

// One step through the strip scheduler. Parameters go to the library as its
// functions take them, the real ones as float, the integers as int32.
host::Result run_step(Image& img, const Step& s, int bpp, host::Pool* pool) {
  host::Call c;
  if (!host::find_op(s.op->function, c.op)) {  // none the scheduler knows: one call here
    s.op->apply(img, bpp, s.values);
    return {};
  }
  for (std::size_t i = 0; i < s.op->params.size(); ++i) {
    if (s.op->params[i].kind == Kind::Real) c.real = static_cast<float>(s.values.v[i]);
    else c.integer = static_cast<std::int32_t>(s.values.v[i]);
  }
  c.pixels = img.pixels.data();
  c.width = img.width;
  c.height = img.height;
  c.bytes_per_pixel = bpp;
  // median8 filters the image's bytes as one wide grey image; copy8 makes
  // a one-channel image of channel 0.
  if (c.op == host::Op::MedianFilter8Bit) c.width = img.width * img.channels;
  std::vector<std::uint8_t> target;
  if (c.op == host::Op::CopyTo8Bit) {
    target.assign(static_cast<std::size_t>(img.width) * img.height, 0);
    c.target = target.data();
  }
  const host::Result r = host::run(pool, c);
  if (r.status == host::Status::Done && c.op == host::Op::CopyTo8Bit) {
    img.pixels = std::move(target);
    img.channels = 1;
  }
  return r;
}

bool run_steps(Image& img, const std::vector<Step>& steps, int bytes_per_pixel, host::Pool* pool,
               std::string& error) {
  for (const Step& s : steps) {
    const int bpp = bytes_per_pixel ? bytes_per_pixel : img.channels;
    if (static_cast<long long>(bpp) * img.width * img.height > static_cast<long long>(img.pixels.size())) {
      error = "--bytes-per-pixel " + std::to_string(bpp) + " is more than the image holds";
      return false;
    }
    warned = false;
    const host::Result r = run_step(img, s, bpp, pool);
    if (warned) {
      error = std::string(s.op->function) + " does not support " + std::to_string(bpp) + " bytes per pixel (" +
              warning + "); nothing written";
      return false;
    }
    if (r.status == host::Status::NoMemory) {
      error = std::string(s.op->function) + ": not enough memory" +
              (r.refused ? " (a block of " + std::to_string(r.refused) + " bytes refused)" : std::string()) +
              "; nothing written";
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

bool run_chain(Image& img, const std::vector<Step>& steps, AlphaMode alpha, int bytes_per_pixel,
               tavrelo::host::Pool* pool, std::string& error) {
  if (!img.alpha || alpha == AlphaMode::Include) {
    const int channels = img.channels;
    if (!run_steps(img, steps, bytes_per_pixel, pool, error)) return false;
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
  if (!run_steps(colour, steps, bytes_per_pixel, pool, error)) return false;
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
