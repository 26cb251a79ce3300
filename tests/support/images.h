// Test images: deterministic random bytes, and buffers with guard bytes on
// both sides that show any write outside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

// A small fixed generator, the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s_ >> 33);
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 7); }
  // Uniform in 0..n-1.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint64_t s_;
};

// n bytes counting 0, 1, .., 255 and on from 0 again: every byte value at
// the index of its value.
inline std::vector<std::uint8_t> ramp(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint64_t seed) {
  Random r(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = r.byte();
  return v;
}

// The image bytes between two guard zones of a known pattern; with `align`
// (0 to 63), the image starts that many bytes past a 64-byte boundary.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::size_t kAnywhere = 64;
  explicit Guarded(const std::vector<std::uint8_t>& image, std::size_t align = kAnywhere)
      : buf_(image.size() + 2 * kGuard + 64), size_(image.size()), start_(kGuard) {
    if (align < 64) {
      const auto at = reinterpret_cast<std::uintptr_t>(buf_.data()) + kGuard;
      start_ += (align + 64 - at % 64) % 64;
    }
    for (std::size_t i = 0; i < buf_.size(); ++i) buf_[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    if (size_) std::memcpy(data(), image.data(), size_);
  }
  std::uint8_t* data() { return buf_.data() + start_; }
  std::vector<std::uint8_t> image() const {
    return {buf_.begin() + static_cast<std::ptrdiff_t>(start_),
            buf_.begin() + static_cast<std::ptrdiff_t>(start_ + size_)};
  }
  bool guards_intact() const {
    for (std::size_t i = 0; i < buf_.size(); ++i) {
      if (i >= start_ && i < start_ + size_) continue;
      if (buf_[i] != static_cast<std::uint8_t>(0xA5 ^ i)) return false;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> buf_;
  std::size_t size_, start_;
};

}  // namespace test
