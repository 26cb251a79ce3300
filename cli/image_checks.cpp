/*
 * Examines image files held in memory without producing pixels: it reads sizes, orientation and
 * resolution from headers, and looks for truncated or damaged PNG and JPEG data. The PNG check
 * walks the chunks, compares their CRCs and inflates the pixel data to compare its length with
 * what the header implies. The JPEG check follows the Huffman codes of each scan it can walk,
 * counting blocks and bits but never computing a coefficient's value. Both checks return true for
 * a file of another format, and otherwise give their reason in `error`. The readers keep pointers
 * into the caller's bytes, which must stay in place during a call.
 */
#include "image_checks.h"

#include <zlib.h>
#if defined(TAVRELO_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "image_file.h"

namespace cli {
namespace {

// Each byte is widened before its shift, because a byte promoted to int and shifted by 24 could
// reach the sign bit. These four readers check no bounds; their callers must.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
unsigned be16(const std::uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }
unsigned le16(const std::uint8_t* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | std::uint32_t{le16(p + 2)} << 16; }

const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
bool is_png(const std::uint8_t* f, std::size_t n) { return n >= 8 && std::memcmp(f, kPng, 8) == 0; }
bool is_jpeg(const std::uint8_t* f, std::size_t n) { return n >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF; }
bool is_tiff(const std::uint8_t* f, std::size_t n) {
  return n >= 8 && ((f[0] == 'I' && f[1] == 'I' && f[2] == 42 && f[3] == 0) ||
                    (f[0] == 'M' && f[1] == 'M' && f[2] == 0 && f[3] == 42));
}

// A PNG chunk: its type, its data and where the next one starts.
struct Chunk {
  // The fifth byte stays zero, so the type can be compared with strcmp and put in messages.
  char type[5] = {};
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};
// The chunk at `at`, or false when the file ends inside it.
bool chunk_at(const std::uint8_t* f, std::size_t n, std::size_t at, Chunk& c) {
  // Needs `at` <= n, or the unsigned subtraction wraps. Twelve bytes are the length, type and CRC
  // around the data; a caller that steps by 12 + length after a true result stays within the file.
  if (n - at < 12) return false;
  c.length = be32(f + at);
  std::memcpy(c.type, f + at + 4, 4);
  c.data = f + at + 8;
  // On this failure the type is already filled in, which lets check_png name the chunk that was
  // cut short.
  return c.length <= n - at - 12;
}

// The value of a directory entry of a TIFF block (an EXIF block or a TIFF
// file), every read within the block.
struct Tiff {
  const std::uint8_t* t;
  std::size_t n;
  bool little;
  unsigned u16(std::size_t o) const { return little ? le16(t + o) : be16(t + o); }
  std::uint32_t u32(std::size_t o) const { return little ? le32(t + o) : be32(t + o); }
  // The entry of `tag` in the first directory, or 0.
  std::size_t entry(unsigned tag) const {
    // Zero can mean "not found" because an entry lies at least two bytes into the block.
    if (n < 8) return 0;
    const std::size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 0;
    const std::size_t count = u16(ifd);
    // The stated count is not relied on: the walk also stops at the last whole 12-byte entry. With
    // 30 bytes left after the count, two entries are looked at.
    for (std::size_t k = 0; k < count && (n - ifd - 2) / 12 > k; ++k)
      if (u16(ifd + 2 + 12 * k) == tag) return ifd + 2 + 12 * k;
    return 0;
  }
  // A SHORT or LONG value of one item.
  bool number(unsigned tag, std::uint64_t& v) const {
    const std::size_t e = entry(tag);
    // Only a count of one is accepted, since the value then sits in the entry itself instead of at
    // an offset.
    if (!e || u32(e + 4) != 1) return false;
    const unsigned type = u16(e + 2);
    // A SHORT fills the first two bytes of the four-byte value field, in either byte order.
    if (type == 3) v = u16(e + 8);
    else if (type == 4) v = u32(e + 8);
    else return false;
    return true;
  }
};
bool tiff_of(const std::uint8_t* t, std::size_t n, Tiff& out) {
  if (n < 8 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) return false;
  // The byte order must be set before the 42 is read through it. `out` is thus written even when
  // the result is false.
  out = Tiff{t, n, t[0] == 'I'};
  return out.u16(2) == 42;
}

// JPEG segments before the first scan: calls `each(marker, data, length)`
// until it returns true; false when the header ends first.
template <class F>
bool jpeg_segments(const std::uint8_t* f, std::size_t n, F each) {
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (f[i] != 0xFF) return false;
    const int marker = f[i + 1];
    // Extra 0xFF bytes may pad before a marker, so step one byte and look again.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone; reading a length after them would take the next marker's bytes
    // for one.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;
    // The length counts its own two bytes but not the marker, hence length - 2 bytes of data and a
    // step of 2 + length.
    const std::size_t length = be16(f + i + 2);
    if (length < 2 || length > n - i - 2) return false;
    if (each(marker, f + i + 4, length - 2)) return true;
    i += 2 + length;
  }
  return false;
}

// C4, C8 and CC lie within the range of frame headers but mean Huffman tables, a reserved marker
// and arithmetic coding conditions.
bool is_sof(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// ---- The walk over a JPEG file's Huffman-coded data ----

struct Huffman {
  bool defined = false;
  // Canonical codes: for each length the largest code, and where its
  // symbols start; a 9-bit table for the short codes.
  std::int32_t max_code[18];
  // Added to a code of this length, the offset gives the index of its symbol; it may be negative.
  std::int32_t offset[17];
  std::uint8_t symbols[256];
  // A length is at least 1, so an entry for symbol 0 still differs from the 0 of a missing one.
  std::uint16_t fast[512];  // length << 8 | symbol, 0 for longer codes
};

// Numbers the codes in canonical order, doubling the next code at each new length. With two codes
// of length 2 and one of length 3, the codes are 00, 01 and 100; offset[3] is 2 - 4 = -2, so code
// 4 finds symbol 2. `total` must be the sum of the counts and at most 256.
bool build(Huffman& h, const std::uint8_t* counts, const std::uint8_t* symbols, std::size_t total) {
  std::memcpy(h.symbols, symbols, total);
  std::fill(h.fast, h.fast + 512, 0);
  std::int32_t code = 0;
  std::size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    h.offset[len] = static_cast<std::int32_t>(k) - code;
    for (int i = 0; i < counts[len - 1]; ++i, ++k, ++code) {
      if (len <= 9) {
        const int shift = 9 - len;
        // A short code fills each 9-bit entry that begins with it: one of 7 bits takes 4 entries.
        // One lookup then finds it whatever bits follow.
        for (int j = 0; j < 1 << shift; ++j)
          h.fast[(code << shift) | j] = static_cast<std::uint16_t>(len << 8 | h.symbols[k]);
      }
    }
    // With no codes of this length, -1 makes the comparison in Bits::symbol fail, as codes read
    // there are not negative.
    h.max_code[len] = counts[len - 1] ? code - 1 : -1;
    if (code > (1 << len)) return false;
    code <<= 1;
  }
  h.max_code[17] = 0x7FFFFFFF;
  h.defined = true;
  return true;
}

// The scan's bits. After the data's last byte, at a marker or at the end
// of the file, zeros are supplied; taking one of them means the data
// ended before the image did.
struct Bits {
  // The next bit is the top bit of `acc`. `count` includes the supplied zeros, which always come
  // after the real bits, so count < padding tells that a zero was taken.
  const std::uint8_t* f;
  std::size_t n, at;
  std::uint64_t acc = 0;
  int count = 0, padding = 0;  // bits in acc; of which supplied zeros
  bool at_marker = false;

  void fill() {
    // Leaves at least 57 bits, more than the 16 that a code or its extra bits can ask for.
    while (count <= 56) {
      std::uint8_t b = 0;
      if (!at_marker && at < n) {
        b = f[at];
        if (b == 0xFF) {
          // In scan data 0xFF 0x00 stands for a data byte 0xFF. Anything else after 0xFF is a
          // marker, and `at` stays on it for the scan to read.
          if (at + 1 < n && f[at + 1] == 0x00) {
            at += 2;
          } else {
            at_marker = true;
            b = 0;
          }
        } else {
          ++at;
        }
      } else {
        at_marker = true;
      }
      if (at_marker) padding += 8;
      acc |= std::uint64_t{b} << (56 - count);
      count += 8;
    }
  }
  bool take(int k, std::uint32_t* value = nullptr) {
    if (count < k) fill();
    // Shifting a 64-bit value by 64 is undefined, so zero bits are handled apart.
    if (value) *value = k ? static_cast<std::uint32_t>(acc >> (64 - k)) : 0;
    acc <<= k;
    count -= k;
    // With 13 bits held, 8 of them padding, taking 6 leaves 7 and fails: one supplied zero was
    // used.
    return count >= padding;
  }
  // A Huffman symbol, or -1 for a code the table lacks or bits past the end.
  int symbol(const Huffman& h) {
    if (count < 16) fill();
    const unsigned peek = static_cast<unsigned>(acc >> 55);
    if (h.fast[peek]) {
      const int len = h.fast[peek] >> 8;
      return take(len) ? h.fast[peek] & 0xFF : -1;
    }
    const std::uint32_t bits16 = static_cast<std::uint32_t>(acc >> 48);
    // Codes of up to 9 bits were found by the table above, so the search begins at 10.
    for (int len = 10; len <= 16; ++len) {
      const std::int32_t code = static_cast<std::int32_t>(bits16 >> (16 - len));
      if (code <= h.max_code[len]) return take(len) ? h.symbols[h.offset[len] + code] : -1;
    }
    // Nothing is taken here, so `count` is not below `padding` through this failure; the scan uses
    // that to tell a bad code from data that ran out.
    return -1;
  }
  // Whole bytes of data not taken: bits beyond the padding of the last byte.
  bool data_left() const { return count - padding >= 8; }
};

struct Component {
  int id = 0, h = 1, v = 1;
  int dc = 0, ac = 0;
  // The two sizes differ when the image doesn't fill its last MCUs. A scan of one component covers
  // only its own blocks, an interleaved one the padded grid.
  std::size_t blocks_w = 0, blocks_h = 0;  // the component's own blocks
  std::size_t grid_w = 0, grid_h = 0;      // padded to whole MCUs
  std::vector<std::uint64_t> nonzero;      // progressive: coefficients set so far
};

class JpegWalk {
 public:
  JpegWalk(const std::uint8_t* f, std::size_t n) : f_(f), n_(n) {}

  // Goes from marker to marker until the end marker, and looks at nothing after it. `checked`
  // falls to false for a kind of file that is not walked; its scans are then only skipped over,
  // with the marker structure still followed.
  bool run(std::string& error) {
    std::size_t i = 2;
    bool frame = false, checked = true;
    while (true) {
      while (i < n_ && f_[i] == 0xFF && i + 1 < n_ && f_[i + 1] == 0xFF) ++i;  // fill bytes
      if (i + 2 > n_) return fail(error, "truncated: the file ends before its end marker");
      if (f_[i] != 0xFF) return fail(error, "damaged image data: bytes where a marker should be");
      const int m = f_[i + 1];
      if (m == 0xD9) return true;
      if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
        i += 2;
        continue;
      }
      if (i + 4 > n_) return fail(error, "truncated: the file ends inside a marker");
      const std::size_t length = be16(f_ + i + 2);
      if (length < 2 || length > n_ - i - 2) return fail(error, "truncated: the file ends inside a marker segment");
      const std::uint8_t* s = f_ + i + 4;
      const std::size_t size = length - 2;
      // Moved on before the segment is parsed, so for a scan header `i` is at the first byte of
      // its coded data. scan() takes it by reference and moves it to the marker that ends the
      // data.
      i += 2 + length;
      if (is_sof(m)) {
        // Arithmetic coding, lossless and hierarchical files are not walked.
        if (frame) return fail(error, "damaged image data: a second frame header");
        frame = true;
        checked = (m == 0xC0 || m == 0xC1 || m == 0xC2);
        progressive_ = m == 0xC2;
        if (checked && !frame_header(s, size, error)) return false;
      } else if (m == 0xC4) {
        if (!tables(s, size, error)) return false;
      } else if (m == 0xDD) {
        if (size < 2) return fail(error, "damaged image data: a short restart interval marker");
        // Holds for later scans until another such marker; 0 turns restarts off.
        restart_ = be16(s);
      } else if (m == 0xDC) {
        checked = false;  // the height comes after the data: not walked
      } else if (m == 0xDA) {
        if (!frame) return fail(error, "damaged image data: a scan before the frame header");
        if (checked && walk_ && !scan(s, size, i, error)) return false;
        // Tested again after scan(), which can clear walk_ and return true when a table is
        // missing. It leaves `i` unmoved then, so the same data is skipped here.
        if (!checked || !walk_) {
          // Skip the data to the next marker that is not a restart.
          while (i + 1 < n_ && !(f_[i] == 0xFF && f_[i + 1] != 0 && !(f_[i + 1] >= 0xD0 && f_[i + 1] <= 0xD7))) ++i;
          if (i + 1 >= n_) return fail(error, "truncated: the file ends inside the image data");
        }
      }
    }
  }

 private:
  static bool fail(std::string& error, const char* text) {
    error = text;
    return false;
  }

  bool frame_header(const std::uint8_t* s, std::size_t size, std::string& error) {
    if (size < 6) return fail(error, "damaged image data: a short frame header");
    const std::size_t height = be16(s + 1), width = be16(s + 3), count = s[5];
    // A height of 0 means that it follows the first scan, so the number of blocks isn't known yet.
    if (height == 0) {
      walk_ = false;
      return true;
    }
    if (width == 0 || count == 0 || count > 4 || size < 6 + 3 * count)
      return fail(error, "damaged image data: a frame header of no image");
    int hmax = 1, vmax = 1;
    components_.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      Component& c = components_[k];
      c.id = s[6 + 3 * k];
      c.h = s[7 + 3 * k] >> 4;
      c.v = s[7 + 3 * k] & 15;
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return fail(error, "damaged image data: bad sampling factors");
      hmax = std::max(hmax, c.h);
      vmax = std::max(vmax, c.v);
    }
    // Rounds up to whole MCUs: 100 pixels across with hmax 2 give (100 + 15) / 16 = 7.
    mcus_w_ = (width + 8 * hmax - 1) / (8 * hmax);
    mcus_h_ = (height + 8 * vmax - 1) / (8 * vmax);
    for (Component& c : components_) {
      // For the same 100 pixels, a component with h = 2 has 13 blocks of its own across but a grid
      // of 14; one with h = 1 has 50 samples and 7 blocks, as many as its grid.
      c.blocks_w = ((width * c.h + hmax - 1) / hmax + 7) / 8;
      c.blocks_h = ((height * c.v + vmax - 1) / vmax + 7) / 8;
      c.grid_w = mcus_w_ * c.h;
      c.grid_h = mcus_h_ * c.v;
      // Only refinement passes need to know which coefficients are set, so sequential files go
      // without this memory.
      if (progressive_) c.nonzero.assign(c.grid_w * c.grid_h, 0);
    }
    walk_ = true;
    return true;
  }

  bool tables(const std::uint8_t* s, std::size_t size, std::string& error) {
    std::size_t k = 0;
    // One segment may hold several tables, each of a class and number byte, 16 counts and then its
    // symbols.
    while (k < size) {
      if (size - k < 17) return fail(error, "damaged image data: a short Huffman table");
      const int kind = s[k] >> 4, id = s[k] & 15;
      std::size_t total = 0;
      for (int j = 0; j < 16; ++j) total += s[k + 1 + j];
      // These tests must come before build(), which copies `total` symbols into an array of 256.
      if (kind > 1 || id > 3 || total > 256 || size - k - 17 < total ||
          !build(huffman_[kind][id], s + k + 1, s + k + 17, total))
        return fail(error, "damaged image data: a bad Huffman table");
      k += 17 + total;
    }
    return true;
  }

  // Walks one scan from its header to the marker after its data. `at` changes only when the whole
  // scan was walked.
  bool scan(const std::uint8_t* s, std::size_t size, std::size_t& at, std::string& error) {
    if (size < 1 || size < 1 + 2 * std::size_t{s[0]} + 3 || s[0] == 0 || s[0] > 4)
      return fail(error, "damaged image data: a bad scan header");
    const std::size_t count = s[0];
    std::vector<Component*> in;
    for (std::size_t k = 0; k < count; ++k) {
      Component* c = nullptr;
      for (Component& x : components_)
        if (x.id == s[1 + 2 * k]) c = &x;
      if (!c) return fail(error, "damaged image data: a scan of a component the frame lacks");
      c->dc = s[2 + 2 * k] >> 4;
      c->ac = s[2 + 2 * k] & 15;
      if (c->dc > 3 || c->ac > 3) return fail(error, "damaged image data: a bad scan header");
      in.push_back(c);
    }
    const std::uint8_t* p = s + 1 + 2 * count;
    ss_ = p[0];
    se_ = p[1];
    // Only the high half, the previous bit position, is kept: zero means a first pass, anything
    // else a refinement. The low half only scales values, which aren't computed here.
    ah_ = p[2] >> 4;
    // A sequential scan codes the whole block, so its header's range is replaced with 0 to 63.
    if (!progressive_) {
      ss_ = 0;
      se_ = 63;
      ah_ = 0;
    }
    // In a progressive file the DC coefficient has scans of its own, and AC scans hold a single
    // component.
    if (ss_ > se_ || se_ > 63 || (ss_ == 0 && se_ != 0 && progressive_) || (ss_ > 0 && count != 1))
      return fail(error, "damaged image data: a bad scan header");
    // A file without its tables (Motion JPEG's frames) counts on the
    // standard ones, which decoders supply: it is not walked.
    for (Component* c : in) {
      // DC refinement reads raw bits and so needs no table; an AC table is needed only when the
      // band reaches beyond coefficient 0.
      if ((ss_ == 0 && !(progressive_ && ah_) && !huffman_[0][c->dc].defined) ||
          (se_ > 0 && !huffman_[1][c->ac].defined)) {
        walk_ = false;
        return true;
      }
    }
    Bits bits{f_, n_, at};
    eob_run_ = 0;
    const bool single = count == 1;
    const std::size_t units_w = single ? in[0]->blocks_w : mcus_w_;
    const std::size_t units_h = single ? in[0]->blocks_h : mcus_h_;
    const std::size_t total = units_w * units_h;
    int next_restart = 0;
    for (std::size_t u = 0; u < total; ++u) {
      // No restart is expected before the first unit or after the last one.
      if (restart_ && u && u % restart_ == 0) {
        // Reads ahead to the marker, so that leftover data and the marker can be judged. Up to 7
        // unused bits are normal padding of the last byte.
        bits.fill();
        if (bits.data_left()) return fail(error, "damaged image data: data left before a restart marker");
        std::size_t m = bits.at;
        while (m + 1 < n_ && f_[m] == 0xFF && f_[m + 1] == 0xFF) ++m;
        if (!bits.at_marker || m + 1 >= n_ || f_[m + 1] != 0xD0 + next_restart)
          return fail(error, bits.at_marker && m + 1 < n_ && f_[m + 1] >= 0xD0 && f_[m + 1] <= 0xD7
                                 ? "damaged image data: restart markers out of order"
                                 : "damaged image data: the image data stops early (premature end of data segment)");
        // Restart markers run from D0 to D7 and then begin again at D0.
        next_restart = (next_restart + 1) & 7;
        // Coding starts afresh after a restart: leftover bits are dropped, and so is a pending run
        // of ended blocks. No DC prediction needs a reset, as none is kept.
        bits = Bits{f_, n_, m + 2};
        eob_run_ = 0;
      }
      const std::size_t ux = u % units_w, uy = u / units_w;
      bool ok = true;
      if (single) {
        // The index uses the padded width even though the scan covers only the component's own
        // blocks, so a block keeps the same index in every pass.
        ok = block(bits, *in[0], uy * in[0]->grid_w + ux);
      } else {
        for (Component* c : in)
          for (int by = 0; by < c->v && ok; ++by)
            for (int bx = 0; bx < c->h && ok; ++bx)
              ok = block(bits, *c, (uy * c->v + by) * c->grid_w + ux * c->h + bx);
      }
          if (!ok)
        return fail(error, bits.count >= bits.padding ? "damaged image data: bad Huffman code"
                           : bits.at >= n_        ? "truncated: the file ends inside the image data"
                                                  : "damaged image data: the image data stops early (premature end of "
                                                    "data segment)");
    }
    // The final look for a marker. If the file ended instead, at_marker is set as well, and run()
    // reports the absent end marker.
    bits.fill();
    if (bits.data_left() || !bits.at_marker)
      return fail(error, "damaged image data: extraneous bytes after the image data");
    at = bits.at;
    return true;
  }

  // One block of the scan; `index` in the component's padded grid.
  bool block(Bits& b, Component& c, std::size_t index) {
    std::uint64_t* nz = progressive_ ? &c.nonzero[index] : nullptr;
    if (ss_ == 0) {
      // Refining DC adds exactly one bit for each block, with no code before it.
      if (progressive_ && ah_) return b.take(1);  // a DC refinement bit
      // The symbol is the number of extra bits that follow; they are only stepped over.
      const int s = b.symbol(huffman_[0][c.dc]);
      if (s < 0 || s > 15 || !b.take(s)) return false;
      if (se_ == 0) return true;
    }
    if (!progressive_) {
      for (int k = 1; k < 64;) {
        const int rs = b.symbol(huffman_[1][c.ac]);
        if (rs < 0) return false;
        // The high half is a run of zeros, the low half the number of value bits. At k = 1, symbol
        // 0x32 skips three zeros, takes 2 bits for coefficient 4 and goes on at 5.
        const int r = rs >> 4, s = rs & 15;
        if (s == 0) {
          // A size of 0 ends the block, except with run 15, which stands for 16 zeros.
          if (r != 15) return true;
          k += 16;
          continue;
        }
        k += r;
        if (k > 63 || !b.take(s)) return false;
        ++k;
      }
      return true;
    }
    const Huffman& h = huffman_[1][c.ac];
    int k = ss_;
    if (ah_ == 0) {  // the first pass over these coefficients
      // An earlier code ended this block's band too, so the block has no bits in the data.
      if (eob_run_) {
        --eob_run_;
        return true;
      }
      for (; k <= se_;) {
        const int rs = b.symbol(h);
        if (rs < 0) return false;
        const int r = rs >> 4, s = rs & 15;
        if (s == 0) {
          if (r == 15) {
            k += 16;
            continue;
          }
          std::uint32_t extra = 0;
          if (!b.take(r, &extra)) return false;
          // The run counts this block, hence the - 1. With r = 3 and extra bits worth 5 it covers
          // 8 + 5 = 13 blocks, of which 12 are still to come.
          eob_run_ = (1u << r) + extra - 1;
          return true;
        }
        k += r;
        if (k > se_ || !b.take(s)) return false;
        *nz |= std::uint64_t{1} << k;
        ++k;
      }
      return true;
    }
    // A refinement pass: one correction bit for each coefficient already
    // set, new ones of magnitude 1 among the zeros.
    if (!eob_run_) {
      for (; k <= se_;) {
        const int rs = b.symbol(h);
        if (rs < 0) return false;
        int r = rs >> 4;
        const int s = rs & 15;
        if (s == 0 && r != 15) {
          std::uint32_t extra = 0;
          if (!b.take(r, &extra)) return false;
          // No - 1 here: this block still needs its correction bits, and the code below that reads
          // them also counts it off.
          eob_run_ = (1u << r) + extra;
          break;
        }
        if (s > 1) return false;
        // The sign of the new coefficient comes before the correction bits passed on the way to
        // its place.
        if (s && !b.take(1)) return false;
        // Only coefficients still zero use up the run; those already set take a correction bit
        // each. With r = 0 the loop still passes set ones and stops at the next zero, where the
        // new coefficient goes.
        for (; k <= se_; ++k) {
          if (*nz >> k & 1) {
            if (!b.take(1)) return false;
          } else {
            if (r == 0) break;
            --r;
          }
        }
        if (s) {
          if (k > se_) return false;
          *nz |= std::uint64_t{1} << k;
        }
        ++k;
      }
    }
    // The rest of the band holds correction bits alone, both for the block that read the run and
    // for those it covers.
    if (eob_run_) {
      for (; k <= se_; ++k)
        if ((*nz >> k & 1) && !b.take(1)) return false;
      --eob_run_;
    }
    return true;
  }

  const std::uint8_t* f_;
  std::size_t n_;
  bool progressive_ = false, walk_ = false;
  std::size_t restart_ = 0, mcus_w_ = 0, mcus_h_ = 0;
  std::vector<Component> components_;
  // Indexed by class, 0 for DC and 1 for AC, then by table number. Tables stay in force for later
  // scans until replaced.
  Huffman huffman_[2][4];
  int ss_ = 0, se_ = 63, ah_ = 0;
  std::uint32_t eob_run_ = 0;
};

// CRC-32 and the compressed pixels' check: libdeflate where the command
// has it (several times zlib's speed), zlib elsewhere.
std::uint32_t crc_of(const std::uint8_t* data, std::size_t size) {
#if defined(TAVRELO_HAVE_LIBDEFLATE)
  return static_cast<std::uint32_t>(libdeflate_crc32(0, data, size));
#else
  return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
#endif
}

// The zlib stream in `pieces` inflates, its checksum right, to exactly
// `expected` bytes; else the problem.
bool inflates_to(const std::vector<std::pair<const std::uint8_t*, std::size_t>>& pieces, std::size_t packed,
                 std::uint64_t expected, std::string& problem) {
#if defined(TAVRELO_HAVE_LIBDEFLATE)
  // In one piece while the pixel data is small; a stream of bounded memory
  // for large images.
  if (expected <= (std::uint64_t{64} << 20)) {
    // The spare byte lets output that is one byte too long show as made > expected; a longer one
    // fails in the decompressor.
    std::vector<std::uint8_t> in, out(static_cast<std::size_t>(expected) + 1);
    // A single piece is read where it lies; several must first be joined, since this decompressor
    // wants its input whole.
    const std::uint8_t* data = pieces.size() == 1 ? pieces[0].first : nullptr;
    if (!data) {
      in.reserve(packed);
      for (const auto& p : pieces) in.insert(in.end(), p.first, p.first + p.second);
      data = in.data();
    }
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) {
      problem = "not enough memory";
      return false;
    }
    std::size_t used = 0, made = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress_ex(d.get(), data, packed, out.data(), out.size(), &used, &made);
    // The decompressor stops at the end of the stream without regard to bytes after it, so `used`
    // has to be compared too.
    if (r != LIBDEFLATE_SUCCESS) problem = "damaged image data: the compressed pixels are corrupt";
    else if (made > expected) problem = "damaged image data: more pixel data than the image holds";
    else if (made < expected) problem = "truncated: the pixel data ends too soon";
    else if (used < packed) problem = "damaged image data: data after the end of the compressed pixels";
    // Success is judged by an empty `problem`, so the caller must pass in an empty string.
    return problem.empty();
  }
#else
  static_cast<void>(packed);
#endif
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    problem = "not enough memory";
    return false;
  }
  // The output is overwritten round after round, since only its length and inflate's own checksum
  // test matter.
  std::vector<std::uint8_t> sink(1 << 16);
  std::uint64_t got = 0;
  bool ended = false;
  for (const auto& p : pieces) {
    if (ended) {
      problem = "damaged image data: data after the end of the compressed pixels";
      break;
    }
    z.next_in = const_cast<Bytef*>(p.first);
    z.avail_in = static_cast<uInt>(p.second);
    while (z.avail_in && !ended && problem.empty()) {
      z.next_out = sink.data();
      z.avail_out = static_cast<uInt>(sink.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      got += sink.size() - z.avail_out;
      if (r == Z_STREAM_END) {
        ended = true;
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        problem = std::string("damaged image data: the compressed pixels are corrupt (") +
                  (z.msg ? z.msg : "zlib error") + ")";
      }
      // Tested after each call, so a stream that expands far beyond the image stops within one 64
      // KiB buffer of the limit.
      if (problem.empty() && got > expected) problem = "damaged image data: more pixel data than the image holds";
    }
    if (!problem.empty()) break;
  }
  // The loop leaves by break and not by return, so that the stream's memory is released here in
  // each case.
  inflateEnd(&z);
  if (problem.empty() && !ended) problem = "truncated: the compressed pixels end too soon";
  if (problem.empty() && got != expected) problem = "truncated: the pixel data ends too soon";
  return problem.empty();
}

}  // namespace

bool header_size(const std::uint8_t* f, std::size_t n, std::uint64_t& width, std::uint64_t& height) {
  if (is_png(f, n)) {
    if (n < 24 || std::memcmp(f + 12, "IHDR", 4) != 0) return false;
    width = be32(f + 16);
    height = be32(f + 20);
    return true;
  }
  if (is_jpeg(f, n)) {
    // The size comes from the first frame header before the scan data. The height may be 0 there,
    // when the file states it later.
    return jpeg_segments(f, n, [&](int marker, const std::uint8_t* s, std::size_t size) {
      if (!is_sof(marker) || size < 5) return false;
      height = be16(s + 1);
      width = be16(s + 3);
      return true;
    });
  }
  if (n >= 10 && (std::memcmp(f, "GIF87a", 6) == 0 || std::memcmp(f, "GIF89a", 6) == 0)) {
    width = le16(f + 6);
    height = le16(f + 8);
    // Each frame's own size, which may be larger than the screen's.
    std::size_t i = 13;
    if (f[10] & 0x80) i += 3u << ((f[10] & 7) + 1);
    while (i < n && f[i] != 0x3B) {
      if (f[i] == 0x2C) {
        if (n - i < 10) break;
        // Width and height grow separately, so the result can be larger than any single frame: 10
        // x 40 and 30 x 20 give 30 x 40.
        width = std::max<std::uint64_t>(width, le16(f + i + 5));
        height = std::max<std::uint64_t>(height, le16(f + i + 7));
        const int flags = f[i + 9];
        i += 10;
        // A colour table has 2 to the power (low three bits + 1) entries of 3 bytes: bits of 7
        // give 3 << 8 = 768 bytes.
        if (flags & 0x80) i += 3u << ((flags & 7) + 1);
        ++i;  // the LZW code size
      } else if (f[i] == 0x21) {
        // Steps over the introducer and the label; the extension's content is sub-blocks, passed
        // below like a frame's data.
        i += 2;
      } else {
        // An unknown byte ends the walk, but the sizes found so far still count.
        break;
      }
      while (i < n && f[i]) i += f[i] + 1u;  // data sub-blocks
      // Past the zero length that ends the sub-blocks.
      ++i;
    }
    return true;
  }
  if (n >= 26 && f[0] == 'B' && f[1] == 'M') {
    const std::uint32_t header = le32(f + 14);
    // The 12-byte header has 16-bit sizes, the later ones signed 32-bit sizes.
    if (header == 12) {
      width = le16(f + 18);
      height = le16(f + 20);
    } else {
      const auto w = static_cast<std::int32_t>(le32(f + 18)), h = static_cast<std::int32_t>(le32(f + 22));
      width = static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
      // A negative height marks rows stored top down. It is widened before the sign changes,
      // because the lowest 32-bit value has no positive counterpart in 32 bits.
      height = static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
    }
    return true;
  }
  Tiff t{};
  if (is_tiff(f, n) && tiff_of(f, n, t)) return t.number(256, width) && t.number(257, height);
  return false;
}

bool check_png(const std::uint8_t* f, std::size_t n, std::string& error) {
  if (!is_png(f, n)) return true;
  Chunk c;
  std::size_t at = 8;
  if (!chunk_at(f, n, at, c) || std::strcmp(c.type, "IHDR") != 0 || c.length < 13) {
    error = "truncated: the file ends inside its header";
    return false;
  }
  const std::uint64_t width = be32(c.data), height = be32(c.data + 4);
  const int depth = c.data[8], type = c.data[9], interlace = c.data[12];
  // Samples per pixel by colour type: a palette image has one, its index. Zero marks a type that
  // PNG doesn't define.
  const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
  if (!channels || !(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) || interlace > 1) {
    error = "damaged image data: an impossible PNG header";
    return false;
  }
  // The filtered rows the compressed data must give, pass by pass.
  std::uint64_t expected = 0;
  static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (int p = 0; p < (interlace ? 7 : 1); ++p) {
    const int x0 = interlace ? kPasses[p][0] : 0, y0 = interlace ? kPasses[p][1] : 0;
    const int dx = interlace ? kPasses[p][2] : 1, dy = interlace ? kPasses[p][3] : 1;
    // Counts the columns x0, x0 + dx and so on within the image: width 10 in the second pass gives
    // (10 - 4 + 7) / 8 = 1. The test before it keeps the unsigned subtraction from wrapping.
    const std::uint64_t w = width > static_cast<std::uint64_t>(x0) ? (width - x0 + dx - 1) / dx : 0;
    const std::uint64_t h = height > static_cast<std::uint64_t>(y0) ? (height - y0 + dy - 1) / dy : 0;
    // Each row is a filter byte plus its bits rounded up to bytes: 10 one-bit pixels take 1 + 2 =
    // 3 bytes. An empty pass adds nothing, not even filter bytes.
    if (w && h) expected += h * (1 + (w * channels * depth + 7) / 8);
  }
  // Every chunk whole and its CRC right, up to IEND; the pieces of the
  // compressed pixels.
  std::vector<std::pair<const std::uint8_t*, std::size_t>> pieces;
  std::size_t packed = 0;
  for (;;) {
    // `at` still stands at the first chunk, so the header's CRC is checked as well.
    if (!chunk_at(f, n, at, c)) {
      error = n - at < 12 ? "truncated: the file ends before its IEND chunk"
                          : "truncated: the file ends inside chunk " + std::string(c.type);
      return false;
    }
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the size length + 4.
    if (crc_of(f + at + 4, c.length + 4) != be32(c.data + c.length)) {
      error = "damaged image data: chunk " + std::string(c.type) + " fails its CRC check";
      return false;
    }
    at += 12 + c.length;
    if (std::strcmp(c.type, "IEND") == 0) break;
    if (std::strcmp(c.type, "IDAT") == 0 && c.length) {
      // One zlib stream may be split over many IDAT chunks, so their order is kept and empty ones
      // are left out.
      pieces.emplace_back(c.data, c.length);
      packed += c.length;
    }
  }
  std::string problem;
  if (!inflates_to(pieces, packed, expected, problem)) {
    error = problem;
    return false;
  }
  return true;
}

bool check_jpeg(const std::uint8_t* f, std::size_t n, std::string& error) {
  if (!is_jpeg(f, n)) return true;
  JpegWalk walk(f, n);
  return walk.run(error);
}

// Gives 1, the upright orientation, when the file states none.
int file_orientation(const std::uint8_t* f, std::size_t n) {
  int found = 1;
  if (is_jpeg(f, n)) {
    jpeg_segments(f, n, [&](int marker, const std::uint8_t* s, std::size_t size) {
      // The same marker also carries other metadata, so a segment without the Exif signature is
      // passed over and the search goes on.
      if (marker != 0xE1 || size < 14 || std::memcmp(s, "Exif\0\0", 6) != 0) return false;
      found = exif_orientation(s + 6, size - 6);
      return true;
    });
  } else if (is_png(f, n)) {
    Chunk c;
    for (std::size_t at = 8; chunk_at(f, n, at, c); at += 12 + c.length) {
      if (std::strcmp(c.type, "eXIf") == 0) return exif_orientation(c.data, c.length);
      // Looks no further than the pixel data; an orientation placed after it isn't seen.
      if (std::strcmp(c.type, "IDAT") == 0) break;
    }
  } else if (is_tiff(f, n)) {
    found = exif_orientation(f, n);
  } else if (n >= 16 && std::memcmp(f, "RIFF", 4) == 0 && std::memcmp(f + 8, "WEBP", 4) == 0) {
    for (std::size_t at = 12; n - at >= 8;) {
      const std::size_t size = le32(f + at + 4);
      if (size > n - at - 8) break;
      if (std::memcmp(f + at, "EXIF", 4) == 0) {
        // The EXIF block may start with the six-byte signature used in JPEG files or directly with
        // its TIFF header; both are accepted.
        const std::size_t skip = size >= 6 && std::memcmp(f + at + 8, "Exif\0\0", 6) == 0 ? 6 : 0;
        return exif_orientation(f + at + 8 + skip, size - skip);
      }
      at += 8 + size + (size & 1);
    }
  }
  return found;
}

bool webp_lossless(const std::uint8_t* f, std::size_t n) {
  if (n < 16 || std::memcmp(f, "RIFF", 4) != 0 || std::memcmp(f + 8, "WEBP", 4) != 0) return false;
  for (std::size_t at = 12; n - at >= 8;) {
    // The first of the two bitstream chunks decides. Other chunks are stepped over whole, so
    // frames nested within an animation's chunks aren't seen.
    if (std::memcmp(f + at, "VP8L", 4) == 0) return true;
    if (std::memcmp(f + at, "VP8 ", 4) == 0) return false;
    const std::size_t size = le32(f + at + 4);
    if (size > n - at - 8) return false;
    at += 8 + size + (size & 1);
  }
  return false;
}

bool states_resolution(const std::uint8_t* f, std::size_t n) {
  if (is_png(f, n)) {
    Chunk c;
    for (std::size_t at = 8; chunk_at(f, n, at, c); at += 12 + c.length) {
      // Being present is enough here, whatever unit the chunk gives.
      if (std::strcmp(c.type, "pHYs") == 0) return true;
      if (std::strcmp(c.type, "IDAT") == 0) return false;
    }
    return false;
  }
  if (is_jpeg(f, n)) {
    bool stated = false;
    jpeg_segments(f, n, [&](int marker, const std::uint8_t* s, std::size_t size) {
      // Byte 7 is the unit; with 0 the numbers are only a pixel aspect ratio and no resolution.
      if (marker == 0xE0 && size >= 12 && std::memcmp(s, "JFIF\0", 5) == 0 && s[7] != 0) stated = true;
      Tiff t{};
      // Tag 282 is the horizontal resolution; only its presence is tested.
      if (marker == 0xE1 && size >= 14 && std::memcmp(s, "Exif\0\0", 6) == 0 && tiff_of(s + 6, size - 6, t) &&
          t.entry(282))
        stated = true;
      return stated;
    });
    return stated;
  }
  Tiff t{};
  if (is_tiff(f, n) && tiff_of(f, n, t)) return t.entry(282) != 0;
  return false;
}

// Accepts only a binary grey or RGB file of one-byte samples whose data fills the rest of the file
// exactly. `pnm` is already filled in when that last test fails, so it counts only after a true
// result.
bool raw_pnm(const std::uint8_t* f, std::size_t n, RawPnm& pnm) {
  if (n < 3 || f[0] != 'P' || (f[1] != '5' && f[1] != '6')) return false;
  auto space = [](std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t at = 2;
  std::uint64_t fields[3];
  for (std::uint64_t& v : fields) {
    // Whitespace, and comments from '#' to the end of the line, before each number.
    const std::size_t from = at;
    for (;;) {
      if (at < n && space(f[at])) {
        ++at;
      } else if (at < n && f[at] == '#') {
        while (at < n && f[at] != '\n' && f[at] != '\r') ++at;
      } else {
        break;
      }
    }
    // At least one separator must come before each number, the first included, so "P65" is
    // refused.
    if (at == from || at >= n || f[at] < '0' || f[at] > '9') return false;
    for (v = 0; at < n && f[at] >= '0' && f[at] <= '9'; ++at) {
      v = v * 10 + (f[at] - '0');
      // Tested at each digit, so the next multiplication by 10 can't overflow.
      if (v > (std::uint64_t{1} << 31)) return false;
    }
  }
  // One whitespace byte, then the samples.
  if (fields[2] != 255 || at >= n || !space(f[at]) || fields[0] == 0 || fields[1] == 0) return false;
  pnm.width = fields[0];
  pnm.height = fields[1];
  pnm.channels = f[1] == '6' ? 3 : 1;
  pnm.offset = at + 1;
  // Both sides are at most 2 to the power 31, so three channels still fit in 64 bits. "P6 2 2 255"
  // and a newline put the offset at 11, and 2 * 2 * 3 = 12 bytes must follow.
  return n - pnm.offset == pnm.width * pnm.height * static_cast<std::uint64_t>(pnm.channels);
}

}  // namespace cli
