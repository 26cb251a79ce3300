// Where an encoder writes a file: a temporary output file, standard output
// or memory. Encoders of some formats seek back and read what they wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

class Stream {
 public:
  enum Whence { kSet, kCurrent, kEnd };
  virtual ~Stream() = default;
  // False, with failure() set, unless every byte was written.
  virtual bool write(const void* data, std::size_t size) = 0;
  // The new position, or -1 with failure() set.
  virtual std::int64_t seek(std::int64_t offset, Whence whence) = 0;
  // The bytes read (0 at the end), or -1 with failure() set.
  virtual std::int64_t read(void* data, std::size_t size) = 0;
  // The system's reason for the first failed call, e.g. "No space left on
  // device"; empty while every call succeeded. Encoders that lose a failed
  // write on the way still fail: their caller checks this as well.
  const std::string& failure() const { return failure_; }

 protected:
  void fail(const std::string& reason) {
    if (failure_.empty()) failure_ = reason;
  }

 private:
  std::string failure_;
};

class MemoryStream : public Stream {
 public:
  bool write(const void* data, std::size_t size) override;
  std::int64_t seek(std::int64_t offset, Whence whence) override;
  std::int64_t read(void* data, std::size_t size) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace cli
