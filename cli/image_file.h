// Image files: one small interface with two back ends, libvips on Linux
// and the Windows Imaging Component on Windows. Pixels are 8-bit,
// interleaved, upright (EXIF orientation applied), grey, grey+alpha, RGB or
// RGBA.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operations.h"
#include "stream.h"

namespace cli {

// What an input carries beside its pixels that its output keeps (colour
// profile, EXIF, XMP, resolution), as far as the back end's codecs do.
struct Metadata {
  virtual ~Metadata() = default;
};

struct Decoded {
  Image image;
  std::shared_ptr<const Metadata> metadata;
  std::vector<std::string> notices;  // e.g. a 16-bit image rounded to 8 bits
};

struct OutputFormat {
  const char* name;                     // for --format
  std::vector<const char*> extensions;  // the first one for batch outputs
  bool alpha;                           // holds an alpha channel
};

struct SaveOptions {
  int quality;     // JPEG, WebP
  int png_effort;  // 0 to 9
};

struct Limits {
  std::uint64_t max_pixels;
};

// Once, before any other call, and around each thread that uses them.
void start_codecs(const char* program);
class CodecThread {
 public:
  CodecThread();
  ~CodecThread();
  CodecThread(const CodecThread&) = delete;
  CodecThread& operator=(const CodecThread&) = delete;
};

std::string codec_name();        // e.g. "libvips 8.14.1"
std::string readable_formats();  // for --help
const std::vector<OutputFormat>& output_formats();
// By name or extension (without the dot), any letter case; null if unknown.
const OutputFormat* find_format(const std::string& name);
// For --help: the default of --png-effort and what the back end does with
// it, and which formats take --quality.
int default_png_effort();
std::string png_effort_note();
std::string quality_formats();
std::string kept_metadata();  // "the colour profile, EXIF, ... are"

// Refuses an image above the limits before its pixels are decoded: above
// max_pixels, or of 2 GiB of pixel bytes or more, which the library leaves
// as it is.
bool within_limits(std::uint64_t width, std::uint64_t height, int channels, const Limits& limits,
                   std::string& error);

// Whether the first bytes of a file are of a format this back end reads
// (by its codecs' signatures; nothing is decoded).
bool recognised(const std::uint8_t* data, std::size_t size);

// False with a one-line reason (no file name) when the bytes are not an
// image this back end reads, its data is damaged or cut short, or it is an
// image it cannot give as 8-bit pixels. The pixels may be taken from
// `file`'s own storage (Linux: binary PGM and PPM of 8-bit samples), which
// is then left empty.
bool decode(std::vector<std::uint8_t>& file, const Limits& limits, Decoded& out, std::string& error);

// Writes `image` to `out` in `format`, with the metadata of its input.
// False with a one-line reason; a failed write gives out.failure().
bool encode(const Image& image, const Metadata* metadata, const OutputFormat& format, const SaveOptions& options,
            Stream& out, std::string& error);

// Leaves the colour channels of an image with alpha.
void remove_alpha(Image& img);

// GIF has no alpha channel, only a palette entry that may be transparent,
// and files declare one whether or not a pixel uses it: an alpha channel
// that is opaque everywhere goes.
void drop_unused_alpha(Image& img);

// EXIF in its TIFF form (without JPEG's "Exif\0\0"): the orientation in
// its first directory, 1 to 8, 1 where there is none; and the block with
// that orientation set to 1, for pixels that are upright.
int exif_orientation(const std::uint8_t* tiff, std::size_t size);
void exif_set_upright(std::vector<std::uint8_t>& tiff);

// 16-bit samples to 8 bits, rounded: v / 257 to the nearest integer.
void narrow_samples(const std::uint16_t* from, std::size_t count, std::uint8_t* to);

}  // namespace cli
