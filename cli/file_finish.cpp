/*
 * Works on encoded files held in memory: it replaces or removes EXIF data and neutralizes the
 * resolution where asked, and writes TGA from raw pixels. The JPEG and WebP paths copy the file
 * piece by piece into a new buffer and swap it in at the end. The TIFF path edits in place and
 * appends new directories, since offsets in a TIFF count from the file's start and existing data
 * must not move. Sizes and offsets found in the files are compared with the bytes left before they
 * are followed.
 */
#include "file_finish.h"

#include <algorithm>
#include <cstring>

namespace cli {
namespace {

const std::uint8_t kExifHead[6] = {'E', 'x', 'i', 'f', 0, 0};

// Reads and writes numbers of one byte order, every read within the bytes.
struct Order {
  bool little;
  // Byte i from the low end goes to bit 8 * i. The bytes 01 2C give 300 big-endian and 11265
  // little-endian. The caller makes sure that `size` bytes, at most 4, exist at p.
  std::uint32_t get(const std::uint8_t* p, int size) const {
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= std::uint32_t{p[little ? i : size - 1 - i]} << (8 * i);
    return v;
  }
  void put(std::uint8_t* p, std::uint32_t v, int size) const {
    for (int i = 0; i < size; ++i) p[little ? i : size - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// The bytes of one element of a TIFF field type, 0 for unknown types.
int element_size(unsigned type) {
  static const int kSizes[14] = {0, 1, 1, 2, 4, 4, 1, 1, 2, 4, 4, 4, 8, 4};
  return type < 14 ? kSizes[type] : 0;
}

struct Field {
  unsigned tag, type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // in the output's byte order
};

// The fields of the directory at `at` of a TIFF block, their values turned
// into the byte order `to`. Fields that do not fit the block are left out.
std::vector<Field> read_directory(const std::uint8_t* t, std::size_t n, std::size_t at, const Order& to) {
  std::vector<Field> fields;
  // The first letter of the block, 'I' or 'M', gives its byte order, so the caller must have
  // checked the header.
  const Order from{t[0] == 'I'};
  if (at > n || n - at < 2) return fields;
  const std::size_t count = from.get(t + at, 2);
  // The second condition holds while entry k lies fully inside the block, so a count that is too
  // large yields just the entries present.
  for (std::size_t k = 0; k < count && (n - at - 2) / 12 > k; ++k) {
    const std::uint8_t* e = t + at + 2 + 12 * k;
    Field f{from.get(e, 2), from.get(e + 2, 2), from.get(e + 4, 4), {}};
    int size = element_size(f.type);
    if (!size) continue;
    const int parts = f.type == 5 || f.type == 10 ? 2 : 1;  // rationals: two numbers
    size /= parts;
    const std::uint64_t bytes = std::uint64_t{f.count} * size * parts;
    // Checked in 64 bits before anything is allocated, so a huge count is dropped here.
    if (bytes > n) continue;
    const std::uint8_t* v = e + 8;
    // In a TIFF entry a value of up to 4 bytes sits in the entry itself; a longer one is replaced
    // by its offset from the block's start.
    if (bytes > 4) {
      const std::size_t offset = from.get(e + 8, 4);
      if (offset > n || n - offset < bytes) continue;
      v = t + offset;
    }
    f.value.assign(v, v + bytes);
    // Each number is reversed on its own, so an array keeps its order. Single bytes and text have
    // no byte order and stay as they are.
    if (size > 1 && from.little != to.little)
      for (std::size_t i = 0; i + size <= f.value.size(); i += static_cast<std::size_t>(size))
        std::reverse(f.value.begin() + static_cast<std::ptrdiff_t>(i),
                     f.value.begin() + static_cast<std::ptrdiff_t>(i) + size);
    fields.push_back(std::move(f));
  }
  return fields;
}

// Appends a directory of `fields` (sorted by tag), their long values after
// it, and returns its offset; `next` is its next-directory pointer.
std::uint32_t append_directory(std::vector<std::uint8_t>& file, std::vector<Field> fields, const Order& o,
                               std::uint32_t next) {
  // TIFF requires entries in ascending tag order, and the callers append theirs at the end.
  std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  // TIFF wants directories and values at even offsets, so an odd length gets one padding byte,
  // here and before each long value.
  if (file.size() & 1) file.push_back(0);
  const std::size_t at = file.size();
  // 2 bytes of count, 12 per entry and 4 for the next pointer: 3 fields take 42 bytes. The new
  // bytes are zero, which pads values shorter than 4.
  file.resize(at + 2 + 12 * fields.size() + 4);
  o.put(&file[at], static_cast<std::uint32_t>(fields.size()), 2);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    std::uint8_t* e = &file[at + 2 + 12 * k];
    o.put(e, f.tag, 2);
    o.put(e + 2, f.type, 2);
    o.put(e + 4, f.count, 4);
    if (f.value.size() <= 4) {
      std::copy(f.value.begin(), f.value.end(), e + 8);
    } else {
      if (file.size() & 1) file.push_back(0);
      const std::uint32_t offset = static_cast<std::uint32_t>(file.size());
      e = &file[at + 2 + 12 * k];  // the resize below may move the bytes
      o.put(e + 8, offset, 4);
      file.insert(file.end(), f.value.begin(), f.value.end());
    }
  }
  o.put(&file[at + 2 + 12 * fields.size()], next, 4);
  return static_cast<std::uint32_t>(at);
}

// Makes a LONG field of one item that holds a directory's offset, already in the output's byte
// order.
Field pointer(unsigned tag, std::uint32_t offset, const Order& o) {
  Field f{tag, 4, 1, std::vector<std::uint8_t>(4)};
  o.put(f.value.data(), offset, 4);
  return f;
}

// The value of a one-item SHORT or LONG field, or 0.
std::uint32_t number(const std::vector<Field>& fields, unsigned tag, const Order& o) {
  // `o` is the order read_directory turned the values into, not that of the block they came from.
  for (const Field& f : fields)
    if (f.tag == tag && f.count == 1 && (f.type == 3 || f.type == 4)) return o.get(f.value.data(), f.type == 3 ? 2 : 4);
  return 0;
}

}  // namespace

bool finish_jpeg(std::vector<std::uint8_t>& file, bool resolution, const std::vector<std::uint8_t>& exif,
                 std::string& error) {
  const std::size_t n = file.size();
  if (n < 4 || file[0] != 0xFF || file[1] != 0xD8) {
    error = "the encoder wrote no JPEG file";
    return false;
  }
  // With the resolution wanted, the file stays exactly as encoded.
  if (resolution) return true;
  std::vector<std::uint8_t> segment;  // ours; none when too large for one
  // A segment's 16-bit length counts its own 2 bytes and the 6 of the head, so at most 65527 bytes
  // of EXIF fit. 300 bytes give 308, written as 01 34.
  if (!exif.empty() && exif.size() + 8 <= 65535) {
    const std::size_t length = exif.size() + 8;
    segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    segment.insert(segment.end(), kExifHead, kExifHead + 6);
    segment.insert(segment.end(), exif.begin(), exif.end());
  }
  // Too large for one segment: the encoder's file is left whole. An empty `exif` goes on instead,
  // and then the loop only removes the old block.
  if (!exif.empty() && segment.empty()) return true;
  // Ours in the place of libvips' block, before the first segment that is
  // not JFIF.
  std::vector<std::uint8_t> out(file.begin(), file.begin() + 2);
  bool placed = false;
  std::size_t i = 2;
  // Stops at the start of scan (DA), after which compressed data follows that has no segment
  // lengths to step by.
  while (i + 4 <= n && file[i] == 0xFF && file[i + 1] != 0xDA) {
    const int marker = file[i + 1];
    const std::size_t length = static_cast<std::size_t>(file[i + 2]) << 8 | file[i + 3];
    if (length < 2 || length > n - i - 2) break;
    const std::uint8_t* s = &file[i + 4];
    const bool jfif = marker == 0xE0 && length >= 7 && std::memcmp(s, "JFIF\0", 5) == 0;
    const bool is_exif = marker == 0xE1 && length >= 8 && std::memcmp(s, kExifHead, 6) == 0;
    // JFIF has to stay directly after the start marker, so ours goes in behind it.
    if (!placed && !jfif) {
      out.insert(out.end(), segment.begin(), segment.end());
      placed = true;
    }
    if (!is_exif)
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(i),
                 file.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    i += 2 + length;
  }
  // Nothing but JFIF came before the stop, so ours goes in here, ahead of the rest.
  if (!placed) out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
  file.swap(out);
  return true;
}

bool finish_webp(std::vector<std::uint8_t>& file, bool resolution, const std::vector<std::uint8_t>& exif,
                 std::string& error) {
  const std::size_t n = file.size();
  const Order le{true};
  if (n < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(&file[8], "WEBP", 4) != 0) {
    error = "the encoder wrote no WebP file";
    return false;
  }
  if (resolution) return true;
  std::vector<std::uint8_t> out(file.begin(), file.begin() + 12);
  std::size_t flags_at = 0;
  for (std::size_t at = 12; n - at >= 8;) {
    // RIFF chunks are padded to even length, but the size field leaves the padding out: size 5
    // takes 6 bytes after the 8 of the header.
    const std::size_t size = le.get(&file[at + 4], 4), padded = size + (size & 1);
    if (padded > n - at - 8) break;
    const bool is_exif = std::memcmp(&file[at], "EXIF", 4) == 0;
    // Remembers where the flags byte will be in `out`, not in `file`, as the two drift apart once
    // a chunk changes size. 0 means no VP8X chunk, since `out` already holds 12 bytes.
    if (std::memcmp(&file[at], "VP8X", 4) == 0 && size >= 1) flags_at = out.size() + 8;
    // A new block only takes the place of an existing EXIF chunk; with none in the file, none is
    // added.
    if (!is_exif) {
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + 8 + padded));
    } else if (!exif.empty()) {
      std::uint8_t head[8] = {'E', 'X', 'I', 'F'};
      le.put(head + 4, static_cast<std::uint32_t>(exif.size()), 4);
      out.insert(out.end(), head, head + 8);
      out.insert(out.end(), exif.begin(), exif.end());
      if (exif.size() & 1) out.push_back(0);
    }
    at += 8 + padded;
  }
  if (flags_at && exif.empty()) out[flags_at] &= static_cast<std::uint8_t>(~0x08);  // no EXIF chunk
  // The RIFF size leaves out its own 8 header bytes, and the chunks copied may differ in length
  // from the original.
  le.put(&out[4], static_cast<std::uint32_t>(out.size() - 8), 4);
  file.swap(out);
  return true;
}

bool finish_tiff(std::vector<std::uint8_t>& file, bool resolution, const std::vector<std::uint8_t>& exif,
                 std::string& error) {
  const std::size_t n = file.size();
  if (n < 8 || !((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M'))) {
    error = "the encoder wrote no TIFF file";
    return false;
  }
  const Order o{file[0] == 'I'};
  const std::uint32_t first = o.get(&file[4], 4);
  if (first > n || n - first < 2) {
    error = "the encoder wrote a TIFF file without an image directory";
    return false;
  }
  const std::size_t count = o.get(&file[first], 2);
  // The entries and the 4-byte next pointer must fit, as both are read below without further
  // checks.
  if ((n - first - 2) / 12 < count || n - first - 2 - 12 * count < 4) {
    error = "the encoder wrote a TIFF file without an image directory";
    return false;
  }
  if (!resolution) {
    for (std::size_t k = 0; k < count; ++k) {
      std::uint8_t* e = &file[first + 2 + 12 * k];
      const unsigned tag = o.get(e, 2), type = o.get(e + 2, 2);
      if (tag == 296 && type == 3) o.put(e + 8, 1, 2);  // ResolutionUnit: none
      if ((tag == 282 || tag == 283) && type == 5) {
        // The entry holds only an offset; the two numbers are overwritten where they lie, as 1/1.
        const std::uint32_t at = o.get(e + 8, 4);
        if (at <= n - 8) {
          o.put(&file[at], 1, 4);
          o.put(&file[at + 4], 1, 4);
        }
      }
    }
  }
  // The cap leaves 256 MiB below the end of what 32-bit offsets can reach. The file is still valid
  // without the EXIF data, so this is no error.
  if (exif.size() < 8 || file.size() > 0xF0000000u) return true;
  // The EXIF block's directories, copied into this file; the image's own
  // directory written anew with the pointers to them.
  const std::uint8_t* t = exif.data();
  const std::size_t m = exif.size();
  if (!((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) return true;
  const Order from{t[0] == 'I'};
  const std::vector<Field> top = read_directory(t, m, from.get(t + 4, 4), o);
  std::vector<Field> image = read_directory(file.data(), n, first, o);
  // Kept so that further pages stay linked from the rewritten directory.
  const std::uint32_t next = o.get(&file[first + 2 + 12 * count], 4);
  auto has = [&](unsigned tag) {
    for (const Field& f : image)
      if (f.tag == tag) return true;
    return false;
  };
  static const unsigned kDescriptive[] = {270, 271, 272, 305, 306, 315, 33432};
  for (const Field& f : top)
    if (std::find(std::begin(kDescriptive), std::end(kDescriptive), f.tag) != std::end(kDescriptive) && !has(f.tag))
      image.push_back(f);
  for (unsigned tag : {34665u, 34853u}) {  // EXIF, GPS
    const std::uint32_t at = number(top, tag, o);
    if (!at || has(tag)) continue;
    std::vector<Field> sub = read_directory(t, m, at, o);
    // The interoperability directory, a pointer within the block, is left out.
    sub.erase(std::remove_if(sub.begin(), sub.end(), [](const Field& f) { return f.tag == 40965; }), sub.end());
    if (sub.empty()) continue;
    // The sub-directory is appended first because its offset is the pointer's value.
    image.push_back(pointer(tag, append_directory(file, sub, o, 0), o));
  }
  const std::uint32_t rewritten = append_directory(file, image, o, next);
  // The header is switched over last. The old directory stays in the file with nothing pointing to
  // it, and the pixel data keeps its offsets.
  o.put(&file[4], rewritten, 4);
  return true;
}

bool write_tga(const Image& img, Stream& out, std::string& error) {
  // The header stores each side in 16 bits, low byte first: 640 becomes 80 02.
  if (img.width > 65535 || img.height > 65535) {
    error = "TGA holds at most 65535 x 65535 pixels";
    return false;
  }
  const int c = img.channels;
  std::uint8_t head[18] = {};
  head[2] = c <= 2 ? 3 : 2;  // uncompressed grey, or true colour
  head[12] = static_cast<std::uint8_t>(img.width), head[13] = static_cast<std::uint8_t>(img.width >> 8);
  head[14] = static_cast<std::uint8_t>(img.height), head[15] = static_cast<std::uint8_t>(img.height >> 8);
  head[16] = static_cast<std::uint8_t>(8 * c);
  head[17] = static_cast<std::uint8_t>(0x20 | (c == 2 || c == 4 ? 8 : 0));  // from the top; alpha bits
  if (!out.write(head, sizeof head)) return false;
  // Colour as BGR(A), a row at a time.
  const std::size_t row = static_cast<std::size_t>(img.width) * c;
  std::vector<std::uint8_t> line(row);
  for (int y = 0; y < img.height; ++y) {
    std::memcpy(line.data(), &img.pixels[y * row], row);
    if (c >= 3)
      for (std::size_t i = 0; i < row; i += static_cast<std::size_t>(c)) std::swap(line[i], line[i + 2]);
    if (!out.write(line.data(), row)) return false;
  }
  // Eight zero bytes for two absent offsets, then 17 characters; the literal's closing null is the
  // 26th byte and part of the footer.
  static const char kFooter[26] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
  return out.write(kFooter, sizeof kFooter);
}

}  // namespace cli
