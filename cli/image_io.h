// Reading and writing image files (stb), and writing without leaving a
// half-written file behind.
#pragma once

#include <string>

#include "operations.h"

namespace cli {

// False with a message in `error` when the file cannot be read or decoded.
bool read_image(const std::string& path, Image& img, std::string& error);

// Writes to a temporary file beside `path` and renames it into place. The
// format follows the extension: .png, .bmp, .tga, .jpg/.jpeg, .ppm/.pgm.
bool write_image(const std::string& path, const Image& img, std::string& error);

}  // namespace cli
