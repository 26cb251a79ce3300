/*
 * Loads an image file into an Image through stb_image, and saves one in the format its extension
 * names. Saving goes to a temporary file first, and the target is replaced only once that file is
 * written and closed without error. A failed encode therefore leaves an existing target as it was.
 * Both directions report failure as false with a message that starts with the path.
 */
#include "image_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FILE_CHECK
#include <stb_image.h>
#include <stb_image_write.h>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

// Lower case, without the dot. A dot before the last slash belongs to a directory, so
// "out.d/photo" gives "".
std::string extension(const std::string& path) {
  auto dot = path.find_last_of('.');
  auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

bool write_pnm(const std::string& path, const Image& img) {
  if (img.channels != 1 && img.channels != 3) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P%d\n%d %d\n255\n", img.channels == 1 ? 5 : 6, img.width, img.height);
  bool ok = std::fwrite(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
  // fclose comes first so that the file is closed even after a short write; it also reports data
  // that failed to flush.
  return (std::fclose(f) == 0) && ok;
}

}  // namespace

bool read_image(const std::string& path, Image& img, std::string& error) {
  int w, h, c;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &c, 0);
  if (!data) {
    // stb gives no errno, so a second open tells a file that cannot be opened from one that cannot
    // be decoded.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      error = path + ": cannot open: " + std::strerror(errno);
    } else {
      std::fclose(f);
      error = path + ": not a supported image (" + stbi_failure_reason() + ")";
    }
    return false;
  }
  img.width = w;
  img.height = h;
  img.channels = c;
  // The cast comes first so that the product is not computed in int.
  img.pixels.assign(data, data + static_cast<std::size_t>(w) * h * c);
  stbi_image_free(data);
  return true;
}

bool write_image(const std::string& path, const Image& img, std::string& error) {
  const std::string ext = extension(path);
  // Beside the target, so the rename stays within one file system. The process id keeps two
  // running commands apart.
  const std::string tmp = path + ".tmp-" + std::to_string(getpid());
  const int stride = img.width * img.channels;
  bool ok;
  if (ext == "png") {
    ok = stbi_write_png(tmp.c_str(), img.width, img.height, img.channels, img.pixels.data(), stride);
  } else if (ext == "bmp") {
    ok = stbi_write_bmp(tmp.c_str(), img.width, img.height, img.channels, img.pixels.data());
  } else if (ext == "tga") {
    ok = stbi_write_tga(tmp.c_str(), img.width, img.height, img.channels, img.pixels.data());
  } else if (ext == "jpg" || ext == "jpeg") {
    ok = stbi_write_jpg(tmp.c_str(), img.width, img.height, img.channels, img.pixels.data(), 95);
  } else if (ext == "ppm" || ext == "pgm") {
    // Checked before anything is written, so there is no temporary file to remove.
    if (img.channels != (ext == "pgm" ? 1 : 3)) {
      error = path + ": ." + ext + " holds " + (ext == "pgm" ? "grey" : "RGB") + " images only";
      return false;
    }
    ok = write_pnm(tmp, img);
  } else {
    error = path + ": unknown output format (use .png, .bmp, .tga, .jpg, .ppm or .pgm)";
    return false;
  }
  if (!ok) {
    std::remove(tmp.c_str());
    error = path + ": cannot write";
    return false;
  }
#if defined(_WIN32)
  std::remove(path.c_str());  // rename does not replace on Windows
#endif
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is read before std::remove, which may change it.
    error = path + ": cannot write: " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace cli
