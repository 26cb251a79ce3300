// Finishing touches on files libvips writes, and the TGA writer: what a
// result keeps of its input and what it does not invent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operations.h"
#include "stream.h"

namespace cli {

// A JPEG file as libvips wrote it, whose EXIF states the resolution: for an
// input without one it becomes the input's `exif` (the TIFF block, its
// orientation upright), or goes where that is empty.
bool finish_jpeg(std::vector<std::uint8_t>& file, bool resolution, const std::vector<std::uint8_t>& exif,
                 std::string& error);

// The same for a WebP file, whose EXIF chunk libvips writes for every
// image.
bool finish_webp(std::vector<std::uint8_t>& file, bool resolution, const std::vector<std::uint8_t>& exif,
                 std::string& error);

// A TIFF file as libvips wrote it: without `resolution` its unit becomes
// "none" (1:1); a non-empty `exif` (the TIFF block) is added as the file's
// EXIF directory (and GPS directory), its descriptive tags (artist, make,
// copyright ...) in the image's own directory.
bool finish_tiff(std::vector<std::uint8_t>& file, bool resolution, const std::vector<std::uint8_t>& exif,
                 std::string& error);

// Uncompressed TGA, rows from the top (as every reader takes it): grey,
// grey+alpha, RGB or RGBA.
bool write_tga(const Image& img, Stream& out, std::string& error);

}  // namespace cli
