// What the command learns from an image file's own bytes before a decoder
// sees them: its size from the header, whether its data is whole and
// intact, its EXIF orientation. Some decoders decode every pixel as they
// open a file, and some fill damaged data with grey without a word: these
// checks let both back ends refuse such files alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// The size the header of a PNG, JPEG, GIF, BMP or TIFF file declares (for
// GIF the largest of the screen and its frames); false for other formats
// or a header too short to tell.
bool header_size(const std::uint8_t* file, std::size_t size, std::uint64_t& width, std::uint64_t& height);

// A PNG file whole and intact: every chunk within the file and its CRC
// right, the compressed pixel data inflating, its checksum right, to the
// exact size of the image. False with the reason ("damaged image data:
// ...", "truncated: ..."); true for files that are not PNG.
bool check_png(const std::uint8_t* file, std::size_t size, std::string& error);

// A Huffman-coded JPEG file whole: every scan's data holds all its blocks
// with valid codes and its restart markers in order, up to the end marker.
// False with the reason; true for other files and for codings it does not
// walk (arithmetic, lossless, hierarchical).
bool check_jpeg(const std::uint8_t* file, std::size_t size, std::string& error);

// The EXIF orientation (1 to 8) of a JPEG (APP1), PNG (eXIf), WebP (EXIF)
// or TIFF file (its first directory), 1 where there is none.
int file_orientation(const std::uint8_t* file, std::size_t size);

// A WebP file of the lossless coding.
bool webp_lossless(const std::uint8_t* file, std::size_t size);

// A PNG file with a pHYs chunk, a JPEG with a JFIF density in units or EXIF
// resolution, a TIFF with XResolution: a file that states its resolution.
bool states_resolution(const std::uint8_t* file, std::size_t size);

// A binary PGM or PPM file of 8-bit samples (maxval 255) that holds one
// image and nothing after it: its size, its channels (1 or 3) and where
// its pixels start. False for every other file, the decoder's to read.
struct RawPnm {
  std::uint64_t width = 0, height = 0;
  int channels = 0;
  std::size_t offset = 0;
};
bool raw_pnm(const std::uint8_t* file, std::size_t size, RawPnm& pnm);

}  // namespace cli
