/*
 * Keeps an encoder's output in one growable byte vector with a single position that write, read
 * and seek share. A read therefore continues where the last write ended, and an encoder must seek
 * back before it can reread or patch earlier bytes.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cli {

bool MemoryStream::write(const void* data, std::size_t size) {
  try {
    if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
  } catch (const std::bad_alloc&) {
    fail("not enough memory");
    return false;
  }
  if (size) std::memcpy(bytes_.data() + position_, data, size);
  position_ += size;
  return true;
}

std::int64_t MemoryStream::seek(std::int64_t offset, Whence whence) {
  const std::int64_t base = whence == kSet ? 0
                            : whence == kCurrent ? static_cast<std::int64_t>(position_)
                                                 : static_cast<std::int64_t>(bytes_.size());
  if (base + offset < 0) {
    fail("seek before the start");
    return -1;
  }
  // The position may lie past the end: at 10 in a 4-byte stream, a 2-byte write grows it to 12
  // with bytes 4 to 9 zero.
  position_ = static_cast<std::size_t>(base + offset);
  return base + offset;
}

std::int64_t MemoryStream::read(void* data, std::size_t size) {
  const std::size_t n = position_ < bytes_.size() ? std::min(size, bytes_.size() - position_) : 0;
  if (n) std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<std::int64_t>(n);
}

}  // namespace cli
