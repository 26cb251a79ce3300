/*
 * Maps each operation's command-line name to a library call. A table entry joins the parameters'
 * ranges and defaults with a function that unpacks the parsed values by position and hands the
 * image's buffer to the library. Most operations change the pixels in place; the copy to one
 * channel puts a new buffer in the image instead. Callers look an entry up by name and then call
 * its `apply` with values in the order of its `params`.
 */
#include "operations.h"

#include "tavrelo.h"

namespace cli {
namespace {

// Both readers index without a check, so `Values` must hold a number for each param the operation
// reads. The number must also fit the target type, as a cast from a double outside its range is
// undefined.
float real(const Values& v, int i) { return static_cast<float>(v.v[i]); }
std::int32_t integer(const Values& v, int i) { return static_cast<std::int32_t>(v.v[i]); }

// The limits match what the casts in `integer` and `real` can take. A double holds each 32-bit
// integer exactly, so nothing is rounded at either end.
const double kIntMin = -2147483648.0, kIntMax = 2147483647.0;
// The largest finite float, written as a double.
const double kRealMax = 3.4028234663852886e38;

}  // namespace

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. The lambdas capture nothing, which is what lets them convert to the
// plain function pointer `apply`; whatever an operation needs must come through its arguments.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"gamma", "gfxGamma", "power law: v -> 255 (v/255)^(1/gamma)",
       {{"gamma", Kind::Real, 2.2, -kRealMax, kRealMax, "gamma value; above 1 brightens"}},
       [](Image& img, int bpp, const Values& v) {
         // The library takes real parameters by address, so the value needs a named float that
         // lasts through the call.
         const float g = real(v, 0);
         gfxGamma(&g, img.pixels.data(), img.width, img.height, bpp);
       }},
      {"contrast", "gfxContrast", "scales each byte's distance from mid-grey 128",
       {{"contrast", Kind::Real, 1.5, -kRealMax, kRealMax, "factor; 1 keeps, 0 gives flat grey"}},
       [](Image& img, int bpp, const Values& v) {
         const float c = real(v, 0);
         gfxContrast(&c, img.pixels.data(), img.width, img.height, bpp);
       }},
      {"brightness", "gfxBrightness", "adds an offset to each byte",
       {{"brightness", Kind::Integer, 40, kIntMin, kIntMax, "offset added to every byte"}},
       [](Image& img, int bpp, const Values& v) {
         gfxBrightness(integer(v, 0), img.pixels.data(), img.width, img.height, bpp);
       }},
      {"window", "gfxWindow", "slope about mid-grey and an offset, rounded once",
       {{"slope", Kind::Real, 1.5, -kRealMax, kRealMax, "factor about mid-grey 128"},
        {"level", Kind::Integer, 0, kIntMin, kIntMax, "offset added after the slope"}},
       [](Image& img, int bpp, const Values& v) {
         // Index 0 is the slope and index 1 the level, as listed in the params above; reordering
         // those means changing these indices too.
         const float s = real(v, 0);
         gfxWindow(&s, integer(v, 1), img.pixels.data(), img.width, img.height, bpp);
       }},
      {"grayscale", "gfxGrayscale", "grey from channels 0-2: BT.601 weights or plain average",
       {{"weighted", Kind::Integer, 1, kIntMin, kIntMax, "0 for the plain average, else weighted"}},
       [](Image& img, int bpp, const Values& v) {
         gfxGrayscale(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"threshold", "gfxMonoThreshold", "each byte to 0 or 255 against a threshold",
       {{"threshold", Kind::Integer, 128, kIntMin, kIntMax,
         "0..255: 255 above it; negative: 255 below -threshold"}},
       [](Image& img, int bpp, const Values& v) {
         gfxMonoThreshold(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"copy8", "gfxCopyTo8Bit", "channel 0 into a one-channel image",
       {},
       [](Image& img, int bpp, const Values&) {
         // The result needs one byte per pixel, whatever the source has: a 640x480 RGB image goes
         // from 921600 bytes to 307200. The size is widened before the multiplication, so the
         // product is not computed in int.
         std::vector<std::uint8_t> target(static_cast<std::size_t>(img.width) * img.height, 0);
         gfxCopyTo8Bit(target.data(), img.pixels.data(), img.width, img.height, bpp);
         // The source must stay alive until the library has read it, so the buffers change hands
         // only here. The channel count changes with them, since it tells later readers how long a
         // row is.
         img.pixels = std::move(target);
         img.channels = 1;
       }},
      {"template", "GFXBASICTEMPLATE", "halves channel 1, clears channels from 3 on",
       {},
       [](Image& img, int bpp, const Values&) {
         GFXBASICTEMPLATE(img.pixels.data(), img.width, img.height, bpp, 0);
       }},
      {"despeckle", "gfxDespeckle", "replaces bytes far from most of their 8 neighbours",
       {{"tolerance", Kind::Integer, 128, kIntMin, kIntMax, "difference limit, acts as 128..254"}},
       [](Image& img, int bpp, const Values& v) {
         gfxDespeckle(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"despeckle-crude", "gfxDespeckleCrude",
       "replaces bytes far from the sum of their 4 neighbours by their mean",
       {{"tolerance", Kind::Integer, 128, kIntMin, kIntMax, "difference limit, acts as 128..254"}},
       [](Image& img, int bpp, const Values& v) {
         gfxDespeckleCrude(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"sharpen", "gfxSharpen", "5x5 sharpen, wrapping at the edges",
       {{"passes", Kind::Integer, 1, kIntMin, kIntMax, "times the filter is applied"}},
       [](Image& img, int bpp, const Values& v) {
         gfxSharpen(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"blur", "gfxBlur", "5x5 blur, wrapping at the edges",
       {{"passes", Kind::Integer, 1, kIntMin, kIntMax, "times the filter is applied"}},
       [](Image& img, int bpp, const Values& v) {
         gfxBlur(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"median", "gfxMedianFilter", "median of each channel over a square window",
       {{"windowSize", Kind::Integer, 3, kIntMin, kIntMax, "side of the window; below 3 keeps"}},
       [](Image& img, int bpp, const Values& v) {
         gfxMedianFilter(img.pixels.data(), img.width, img.height, bpp, integer(v, 0));
       }},
      {"median8", "gfxMedianFilter8Bit", "median of one-byte pixels (other images: their bytes as one wide grey image)",
       {{"windowSize", Kind::Integer, 3, kIntMin, kIntMax, "side of the window; below 3 keeps"}},
       [](Image& img, int, const Values& v) {
         // Rows are passed as width times channels one-byte pixels: a 100 pixel wide RGB image is
         // filtered as 300 grey pixels per row, so a window of 3 mixes neighbouring channels. The
         // bytes per pixel play no part.
         gfxMedianFilter8Bit(img.pixels.data(), img.width * img.channels, img.height, integer(v, 0));
       }},
  };
  return table;
}

// Accepts either the command's name or the library's, so "blur" and "gfxBlur" give the same entry.
// The match is exact and case-sensitive; an unknown name gives null, which the caller must check.
const Operation* find_operation(const std::string& name) {
  for (const Operation& op : operations()) {
    if (name == op.name || name == op.function) return &op;
  }
  return nullptr;
}

}  // namespace cli
