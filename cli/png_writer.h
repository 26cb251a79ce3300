// PNG files written with libdeflate: on photos about twice as fast as
// zlib for the same size, which is most of the time a batch spends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operations.h"
#include "stream.h"

namespace cli {

struct PngExtras {
  std::vector<std::uint8_t> profile, exif, xmp;  // ICC; EXIF as a TIFF block; XMP text
  double pixels_per_mm = 0;                      // 0: no resolution
};

// 8-bit grey, grey+alpha, RGB or RGBA; effort 0 stores, 1 to 9 compress
// ever harder, every row with the Paeth filter.
bool write_png(const Image& img, const PngExtras& extras, int effort, Stream& out, std::string& error);

}  // namespace cli
