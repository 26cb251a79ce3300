/*
 * Encodes an 8-bit image as a PNG and writes it chunk by chunk to a stream. The pixels are
 * filtered and compressed in memory first, so running short of memory in that stage leaves the
 * stream untouched. The header, the optional metadata and then the pixel data follow, each framed
 * with its length and checksum by the same helper. One flag carries success through the sequence,
 * and the first failure stops the chunks after it.
 */
#include "png_writer.h"

#if defined(_WIN32)
#include <zlib.h>
#else
#include <libdeflate.h>
#endif

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace cli {
namespace {

#if defined(_WIN32)
// zlib where libdeflate is not to be had: the same streams, the same
// levels.
struct libdeflate_compressor {
  int level;
};
libdeflate_compressor* libdeflate_alloc_compressor(int level) {
  // Gives null rather than throwing when memory is short, so `write_png` can check both libraries
  // the same way.
  return new (std::nothrow) libdeflate_compressor{level};
}
void libdeflate_free_compressor(libdeflate_compressor* c) { delete c; }
std::size_t libdeflate_zlib_compress_bound(libdeflate_compressor*, std::size_t size) {
  return compressBound(static_cast<uLong>(size));
}
std::size_t libdeflate_zlib_compress(libdeflate_compressor* c, const void* data, std::size_t size, void* out,
                                     std::size_t room) {
  // zlib uses `length` both ways: the room going in, the bytes written coming out. A failure
  // becomes 0, which `zlib` below tests for.
  uLongf length = static_cast<uLongf>(room);
  return compress2(static_cast<Bytef*>(out), &length, static_cast<const Bytef*>(data), static_cast<uLong>(size),
                   c->level) == Z_OK
             ? length
             : 0;
}
std::uint32_t libdeflate_crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}
#endif

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  // Most significant byte first, as PNG stores its integers: 300 becomes 0, 0, 1, 44.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length counts the data alone, while the checksum covers the type and the data. `type` must
// have at least four characters.
bool chunk(Stream& out, const char* type, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> head;
  put32(head, static_cast<std::uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  std::uint32_t crc = static_cast<std::uint32_t>(libdeflate_crc32(0, type, 4));
  // Skipped for empty data because the checksum functions return their initial value for a null
  // pointer, which would discard the checksum of the type.
  if (size) crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, data, size));
  std::vector<std::uint8_t> tail;
  put32(tail, crc);
  return out.write(head.data(), head.size()) && (!size || out.write(data, size)) && out.write(tail.data(), 4);
}

bool chunk(Stream& out, const char* type, const std::vector<std::uint8_t>& data) {
  return chunk(out, type, data.data(), data.size());
}

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

bool zlib(libdeflate_compressor* c, const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  // Sized for the worst case, then cut to what was used. A valid stream is never empty, so 0 can
  // only mean failure.
  out.resize(libdeflate_zlib_compress_bound(c, size));
  const std::size_t n = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
  out.resize(n);
  return n > 0;
}

std::uint8_t paeth(int a, int b, int c) {
  // Picks the neighbour closest to a + b - c, with ties going to a, then b. Decoders repeat this
  // choice, so the order must not change. With a=10, b=20, c=18, p is 12 and the distances are 2,
  // 8 and 6, which gives 10.
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

// Needs 1 to 4 channels, as the count picks the colour type, and height times row bytes in
// `pixels`.
bool write_png(const Image& img, const PngExtras& extras, int effort, Stream& out, std::string& error) {
  static const std::uint8_t kColourType[] = {0, 4, 2, 6};  // grey, grey+alpha, RGB, RGBA
  const std::size_t bpp = static_cast<std::size_t>(img.channels), row = img.width * bpp;
  Compressor c(libdeflate_alloc_compressor(effort), libdeflate_free_compressor);
  std::vector<std::uint8_t> filtered, packed;
  try {
    if (!c) throw std::bad_alloc();
    // Every row behind its filter byte: none when storing, else Paeth.
    filtered.resize((row + 1) * img.height);
    for (int y = 0; y < img.height; ++y) {
      const std::uint8_t* cur = &img.pixels[y * row];
      const std::uint8_t* up = y ? cur - row : nullptr;
      // Each output row is one byte longer than its source: at 2 RGB pixels per row, 6 bytes
      // become 7.
      std::uint8_t* o = &filtered[y * (row + 1)];
      *o++ = effort ? 4 : 0;
      for (std::size_t x = 0; x < row; ++x) {
        // Neighbours outside the image count as 0. The left one is a whole pixel back, so each
        // channel is predicted from itself.
        const int a = x >= bpp ? cur[x - bpp] : 0, b = up ? up[x] : 0, d = up && x >= bpp ? up[x - bpp] : 0;
        // The difference wraps modulo 256: 5 with a prediction of 10 is stored as 251, and adding
        // 10 brings back 5.
        o[x] = effort ? static_cast<std::uint8_t>(cur[x] - paeth(a, b, d)) : cur[x];
      }
    }
    if (!zlib(c.get(), filtered.data(), filtered.size(), packed)) throw std::bad_alloc();
    // Swapping frees the memory at once, where clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(filtered);
  } catch (const std::bad_alloc&) {
    error = "not enough memory";
    return false;
  }

  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(img.width));
  put32(header, static_cast<std::uint32_t>(img.height));
  header.insert(header.end(), {8, kColourType[img.channels - 1], 0, 0, 0});
  bool ok = out.write(kSignature, 8) && chunk(out, "IHDR", header);
  if (ok && !extras.profile.empty()) {
    // The profile's name, its terminating 0, and compression method 0.
    std::vector<std::uint8_t> profile = {'I', 'C', 'C', 0, 0}, z;
    ok = zlib(c.get(), extras.profile.data(), extras.profile.size(), z);
    profile.insert(profile.end(), z.begin(), z.end());
    ok = ok && chunk(out, "iCCP", profile);
  }
  if (ok && extras.pixels_per_mm > 0) {
    std::vector<std::uint8_t> phys;
    // 300 dots per inch is about 11.811 pixels per mm, stored as 11811.
    const auto per_metre = static_cast<std::uint32_t>(std::lround(extras.pixels_per_mm * 1000));
    put32(phys, per_metre);
    put32(phys, per_metre);
    phys.push_back(1);  // per metre
    ok = chunk(out, "pHYs", phys);
  }
  if (ok && !extras.exif.empty()) ok = chunk(out, "eXIf", extras.exif);
  if (ok && !extras.xmp.empty()) {
    static const char kKey[] = "XML:com.adobe.xmp";
    std::vector<std::uint8_t> text(kKey, kKey + sizeof kKey);  // with its 0
    text.insert(text.end(), {0, 0, 0, 0});                     // uncompressed, no language
    text.insert(text.end(), extras.xmp.begin(), extras.xmp.end());
    ok = chunk(out, "iTXt", text);
  }
  // The data in pieces of 1 MiB, as decoders that read in chunks like.
  for (std::size_t at = 0; ok && at < packed.size(); at += 1 << 20)
    ok = chunk(out, "IDAT", packed.data() + at, std::min<std::size_t>(packed.size() - at, 1 << 20));
  // Closes the file with a 12-byte chunk that has no data.
  ok = ok && chunk(out, "IEND", nullptr, 0);
  if (!ok) error = out.failure();
  return ok;
}

}  // namespace cli
