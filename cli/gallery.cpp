// tavrelo-gallery: one contact sheet with a photo before and after every
// operation of the tavrelo command, each tile labelled.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb_easy_font.h>

#include "files.h"
#include "image_file.h"
#include "operations.h"
#include "tavrelo.h"

namespace {

using namespace cli;

// One cell is a 28-pixel label strip above a 256-pixel tile, with a 10-pixel gap after it. Five
// columns make the sheet 10 + 5 * 266 = 1340 pixels wide.
constexpr int kTile = 256, kLabel = 28, kGap = 10, kColumns = 5;

// Half size by 2 x 2 averages, as RGB.
Image tile_of(const Image& img) {
  Image t;
  // An odd last column or row is dropped, since the division rounds down: 513 pixels across give
  // 256.
  t.width = img.width / 2;
  t.height = img.height / 2;
  t.channels = 3;
  t.pixels.resize(static_cast<std::size_t>(t.width) * t.height * 3);
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        // With one or two channels, channel 0 is repeated into red, green and blue. A fourth
        // channel is ignored.
        const int c = img.channels >= 3 ? k : 0;
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += img.pixels[(static_cast<std::size_t>(2 * y + dy) * img.width + 2 * x + dx) * img.channels + c];
        // Adding 2 before the division rounds to nearest: samples 1, 1, 2, 2 sum to 6 and give (6
        // + 2) / 4 = 2.
        t.pixels[(static_cast<std::size_t>(y) * t.width + x) * 3 + k] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return t;
}

// Text in dark grey at (x, y) of the sheet, twice the font's size.
void label(Image& sheet, int x, int y, const std::string& text) {
  // Static to keep almost 100 kB off the stack, so two calls must not run at once.
  static char buffer[99999];
  const int quads = stb_easy_font_print(0, 0, const_cast<char*>(text.c_str()), nullptr, buffer, sizeof buffer);
  for (int q = 0; q < quads; ++q) {
    // A quad is four vertices of 16 bytes: three floats and a colour. Floats 0 and 1 are therefore
    // the top left corner, and floats 8 and 9, in the third vertex, the bottom right.
    const float* v = reinterpret_cast<const float*>(buffer + q * 64);
    const int x0 = x + static_cast<int>(2 * v[0]), y0 = y + static_cast<int>(2 * v[1]);
    const int x1 = x + static_cast<int>(2 * v[8]), y1 = y + static_cast<int>(2 * v[9]);
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px)
        if (px >= 0 && py >= 0 && px < sheet.width && py < sheet.height)
          std::memset(&sheet.pixels[(static_cast<std::size_t>(py) * sheet.width + px) * 3], 40, 3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrelo-gallery PHOTO OUTPUT.png\n");
    return 2;
  }
  start_codecs(argv[0]);
  CodecThread codecs;
  std::vector<std::uint8_t> file;
  Decoded decoded;
  std::string error;
  if (!read_file(argv[1], ~std::uint64_t{0}, &recognised, file, error) ||
      !decode(file, Limits{100000000}, decoded, error)) {
    std::fprintf(stderr, "tavrelo-gallery: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const Image& photo = decoded.image;
  std::vector<std::pair<std::string, Image>> tiles = {{"original", tile_of(photo)}};
  for (const Operation& op : operations()) {
    // A fresh copy for each operation, so that effects don't add up from tile to tile.
    Image img = photo;
    Values v;
    std::string name = op.name;
    for (const Param& p : op.params) {
      // The defaults go to the operation and into its label in the same order, so the label shows
      // the values used.
      v.v.push_back(p.fallback);
      char value[32];
      std::snprintf(value, sizeof value, " %g", p.fallback);
      name += value;
    }
    if (std::string(op.name) == "median8") {
      // A one-byte image: channel 0 of the photo.
      Image grey = photo;
      grey.channels = 1;
      grey.pixels.resize(static_cast<std::size_t>(photo.width) * photo.height);
      for (std::size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = photo.pixels[i * photo.channels];
      img = grey;
    }
    op.apply(img, img.channels, v);
    tiles.push_back({name, tile_of(img)});
  }
  // Rounds up, so that a part-filled last row has its place: 11 tiles give (11 + 4) / 5 = 3 rows.
  const int rows = (static_cast<int>(tiles.size()) + kColumns - 1) / kColumns;
  Image sheet;
  sheet.width = kGap + kColumns * (kTile + kGap);
  sheet.height = kGap + rows * (kTile + kLabel + kGap);
  sheet.channels = 3;
  sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 245);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Cells fill row by row. Tile 7 is in column 2 of row 1, at x = 10 + 2 * 266 = 542 and y = 10
    // + 294 = 304.
    const int cx = kGap + static_cast<int>(i % kColumns) * (kTile + kGap);
    const int cy = kGap + static_cast<int>(i / kColumns) * (kTile + kLabel + kGap);
    label(sheet, cx + 2, cy + 6, tiles[i].first);
    const Image& t = tiles[i].second;
    // A tile larger than its cell is cropped to its top left 256 x 256 pixels; a smaller one
    // leaves background showing.
    for (int y = 0; y < t.height && y < kTile; ++y)
      std::memcpy(&sheet.pixels[(static_cast<std::size_t>(cy + kLabel + y) * sheet.width + cx) * 3],
                  &t.pixels[static_cast<std::size_t>(y) * t.width * 3], static_cast<std::size_t>(std::min(t.width, kTile)) * 3);
  }
  OutputFile out;
  const SaveOptions options{90, default_png_effort()};
  bool ok = out.open(argv[2], error);
  if (ok && !encode(sheet, nullptr, *find_format("png"), options, out, error)) {
    error = std::string(argv[2]) + ": cannot write: " + (out.failure().empty() ? error : out.failure());
    ok = false;
  }
  // The commit is tried only after opening and encoding have succeeded.
  if (!ok || !out.commit(error)) {
    std::fprintf(stderr, "tavrelo-gallery: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
